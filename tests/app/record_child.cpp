// Another copy of the program as far as the update claim's record goes, for the tests of copies
// that change the record at once. Each command waits for a line on its input before it starts, so
// that several copies can be let go together:
//   record_child add PREFIX COUNT        adds PREFIX0 .. PREFIX<COUNT-1>
//   record_child swap FROM TO COUNT      for each i, removes FROM<i>, then adds TO<i>
//   record_child hold                    takes the record's lock, says "held" and waits to be killed
// The exit code is 0 when every change was made.
#include "UploadClaim.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        return 2;
    }
    if (args[0] == QStringLiteral("hold")) {
        UploadClaim::WritePreferences([](QSettings&) {
            std::printf("held\n");
            std::fflush(stdout);
            for (;;) {
                QThread::sleep(1);
            }
        });
        return 1;
    }
    std::string go;
    std::getline(std::cin, go);
    bool made = true;
    if (args[0] == QStringLiteral("add") && args.size() == 3) {
        for (int i = 0; i < args[2].toInt(); ++i) {
            made = UploadClaim::Record(args[1] + QString::number(i)) && made;
        }
    } else if (args[0] == QStringLiteral("swap") && args.size() == 4) {
        for (int i = 0; i < args[3].toInt(); ++i) {
            UploadClaim::Forget(args[1] + QString::number(i));
            made = UploadClaim::Record(args[2] + QString::number(i)) && made;
        }
    } else {
        return 2;
    }
    return made ? 0 : 1;
}
