// Waits, as the wizard's device page does, for the disk service to say that a drive came or
// went, and prints the service's list then: "appeared LABEL" when a volume labelled LABEL is
// listed, "gone LABEL" when it is not. Exits 1 when nothing is heard within 30 seconds.
//   watch-drives appeared|gone LABEL
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "udisks/DiskService.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    const std::string wanted = argv[1];
    const std::string label = argv[2];
    CDiskWatch watch;
    QObject::connect(&watch, &CDiskWatch::DrivesChanged, &app, [&] {
        SError error;
        bool listed = false;
        for (const SServiceVolume& v : CDiskService::Volumes(error))
            listed = listed || v.volume.label == label;
        if (listed == (wanted == "appeared")) {
            std::printf("%s %s\n", wanted.c_str(), label.c_str());
            app.exit(0);
        }
    });
    if (!watch.IsWatching()) {
        std::fprintf(stderr, "watch-drives: the bus does not deliver the disk service's signals\n");
        return 1;
    }
    QTimer::singleShot(30000, &app, [&] {
        std::fprintf(stderr, "watch-drives: nothing heard in 30 seconds\n");
        app.exit(1);
    });
    std::printf("watching\n");
    std::fflush(stdout);
    return app.exec();
}
