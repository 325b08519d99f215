// The cluster scan: every cluster of the scan range is offered once to the driver's carving,
// with progress for the view and a stop test on every cluster.
#include <cstdio>

#include "preview/FoundItemSink.h"
#include "scan/JobRunner.h"
#include "scan/Views.h"
#include "volume/FSDriver.h"

namespace {
std::string CountText(uint32_t current, uint32_t last)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u/%u", current, last);
    return text;
}
}  // namespace

bool CFSDriver::ScanClusters(IScanView& view, int& found)
{
    found = 0;
    const uint32_t first = m_nFirstCluster;
    const uint32_t last = m_nLastCluster;

    view.SetStatusText("Calculating...");
    view.SetCountText(CountText(first, last));
    view.SetProgressRange(last >= first ? last - first : 0);

    CVisitedBitmap visited(last);
    view.SetStatusText("Scanning...");
    view.SetProgressPos(0);

    bool completed = true;
    {
        CFoundItemSink sink(view, found);
        for (uint64_t c = first; c <= last; ++c) {
            const auto cluster = static_cast<uint32_t>(c);
            if (IsStopRequested()) {
                completed = false;
                break;
            }
            if (!visited.Test(cluster)) {
                MarkVisited(visited, cluster);
                if (ScanCluster(cluster, visited, sink))
                    ++found;
            }
            if (IsStopRequested()) {
                completed = false;
                break;
            }
            if (cluster % 32 == 0 || c + 1 >= last) {
                view.SetCountText(CountText(cluster, last));
                view.SetProgressPos(cluster - first);
                sink.Poll();
            }
        }
        sink.Drain();  // what was found before a stop is still shown
    }
    return completed;
}
