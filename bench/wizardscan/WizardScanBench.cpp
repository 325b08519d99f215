// The wizard's scan page on a card image, as the user sees it: the time until "Found N
// pictures", the time until every tile then in view shows its thumbnail, and the peak memory.
// Run it on a display (xvfb-run) or the offscreen platform.
//   lumisave_wizard_scan_bench IMAGE
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QThread>
#include <cstdio>
#include <sys/resource.h>

#include "fs/DeviceList.h"
#include "wizard/RecoveryApp.h"
#include "wizard/ResultModel.h"
#include "wizard/Step2Page.h"
#include "wizard/Wizard.h"

namespace {
double PeakMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

// Runs the event loop until `done` holds or `limitMs` pass; false on the limit.
template <class Condition>
bool RunUntil(Condition done, qint64 limitMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::usleep(200);
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s IMAGE\n", argv[0]);
        return 2;
    }
    const std::string image = argv[1];
    int appArgc = 1;
    CRecoveryApp app(appArgc, argv);
    SError error;
    const std::vector<SVolumeInfo> volumes = ProbeImage(image, error);
    if (volumes.empty()) {
        std::fprintf(stderr, "cannot open %s: %s\n", image.c_str(), error.message.c_str());
        return 1;
    }
    std::unique_ptr<CFSDriver> driver = OpenProbedVolume(volumes.front(), error);
    if (!driver) {
        std::fprintf(stderr, "cannot open %s: %s\n", image.c_str(), error.message.c_str());
        return 1;
    }
    CWizard wizard(app);
    CStep2Page* page = wizard.Step2();
    page->m_pDriver = driver.get();
    wizard.setStartId(CWizard::kScan);
    wizard.resize(800, 600);

    QElapsedTimer timer;
    timer.start();
    wizard.show();
    constexpr qint64 kLimitMs = 30 * 60 * 1000;
    if (!RunUntil([&] { return page->StatusLabel()->text().startsWith(QLatin1String("Found")); }, kLimitMs)) {
        std::fprintf(stderr, "the scan did not end within 30 minutes\n");
        return 1;
    }
    const double foundSeconds = double(timer.nsecsElapsed()) / 1e9;
    const QString found = page->StatusLabel()->text();
    CResultModel* rows = page->Results();
    if (!RunUntil([&] { return page->WaitingTilesInView() == 0; }, kLimitMs)) {
        std::fprintf(stderr, "the thumbnails in view did not come within 30 minutes\n");
        return 1;
    }
    const double shownSeconds = double(timer.nsecsElapsed()) / 1e9;
    int made = 0;
    for (int row = 0; row < rows->rowCount(); ++row)
        made += rows->IsCellWanted(row) ? 0 : 1;
    std::printf("wizard scan page: \"%s\" after %.2f s; tiles in view with thumbnails after %.2f s "
                "(%d of %d rows have their cell); peak %.1f MiB\n",
                found.toUtf8().constData(), foundSeconds, shownSeconds, made, rows->rowCount(), PeakMiB());
    wizard.Step2()->ForgetResults();
    return 0;
}
