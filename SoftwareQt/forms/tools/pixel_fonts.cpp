// Build step: turns a header that uic wrote into the header the panels library compiles, its font
// sizes in pixels (PointSizes.h).
//   orv-pixelfonts <uic output> <header>
#include "PointSizes.h"

#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: orv-pixelfonts <uic output> <header>\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "orv-pixelfonts: cannot read %s\n", argv[1]);
        return 1;
    }
    const QByteArray header = PointSizes::FormHeaderInPixels(QString::fromUtf8(in.readAll())).toUtf8();
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(header) != header.size() ||
        !out.flush()) {
        std::fprintf(stderr, "orv-pixelfonts: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
