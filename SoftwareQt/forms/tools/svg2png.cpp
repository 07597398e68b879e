// Build-time tool: renders an SVG file to a PNG of exactly the given pixel size.
//   orv-svg2png <in.svg> <out.png> <width> <height>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char* argv[])
{
    // Exit code 2 is for bad arguments, 1 for a file that cannot be read or written.
    if (argc != 5) {
        std::fprintf(stderr, "usage: orv-svg2png <in.svg> <out.png> <width> <height>\n");
        return 2;
    }
    bool widthOk = false;
    bool heightOk = false;
    const int width = QString::fromLocal8Bit(argv[3]).toInt(&widthOk);
    const int height = QString::fromLocal8Bit(argv[4]).toInt(&heightOk);
    // toInt fails on text that is not a whole number, and a size of zero or less is refused too,
    // so no empty image is made.
    if (!widthOk || !heightOk || width <= 0 || height <= 0) {
        std::fprintf(stderr, "orv-svg2png: bad size %s x %s\n", argv[3], argv[4]);
        return 2;
    }
    QSvgRenderer renderer(QString::fromLocal8Bit(argv[1]));
    if (!renderer.isValid()) {
        std::fprintf(stderr, "orv-svg2png: cannot read %s\n", argv[1]);
        return 1;
    }
    // A transparent fill keeps whatever the SVG leaves undrawn transparent in the PNG.
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        // The target rectangle is the whole image, so the drawing is scaled into exactly width by
        // height pixels.
        renderer.render(&painter, QRectF(0, 0, width, height));
    }
    if (!image.save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "orv-svg2png: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
