// The cluster scan: every cluster of the scan range is offered once to the driver's carving,
// with progress for the view and a stop test on every cluster.
#include <cstdio>
#include <utility>
#include <vector>

#include "preview/FoundItemSink.h"
#include "items/Views.h"
#include "items/DirEntry.h"
#include "fs/FSDriver.h"

namespace {
std::string CountText(uint32_t current, uint32_t last)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u/%u", current, last);
    return text;
}
}  // namespace

bool CFSDriver::ScanClusters(IScanView& view, int& found, std::stop_token stop)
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

    CFoundItemSink sink(*this, view, found);
    auto lookAt = [&](uint32_t cluster) {
        if (visited.Test(cluster))
            return;
        MarkVisited(visited, cluster);
        if (ScanCluster(cluster, visited, sink, stop))
            ++found;
    };
    // A find that is not listed gives its clusters back: whatever lies in them (the pictures
    // written after a fragment, say) is looked for again. Looking may find more such finds.
    std::vector<std::pair<uint32_t, uint32_t>> givenBack;
    auto takeBack = [&] {
        for (CFSFile* item : sink.TakeRejected()) {
            for (uint32_t c = item->m_nFirstCluster + 1; c < item->m_nClaimedEnd; ++c)
                visited.Clear(c);
            if (item->m_nFirstCluster + 1 < item->m_nClaimedEnd)
                givenBack.emplace_back(item->m_nFirstCluster + 1, item->m_nClaimedEnd);
        }
    };
    auto lookAgain = [&] {
        while (!givenBack.empty()) {
            const auto [from, to] = givenBack.back();
            givenBack.pop_back();
            for (uint32_t c = from; c < to; ++c) {
                if (stop.stop_requested())
                    return false;
                lookAt(c);
                takeBack();
            }
        }
        return true;
    };

    bool completed = true;
    for (uint64_t c = first; c <= last && completed; ++c) {
        const auto cluster = static_cast<uint32_t>(c);
        if (stop.stop_requested()) {
            completed = false;
            break;
        }
        lookAt(cluster);
        takeBack();
        completed = lookAgain() && !stop.stop_requested();
        if (cluster % 32 == 0 || c + 1 >= last) {
            view.SetCountText(CountText(cluster, last));
            view.SetProgressPos(cluster - first);
            sink.Poll();
            takeBack();
        }
    }
    // The last finds are still decoding: each one not listed may give clusters back.
    for (;;) {
        sink.Drain();  // what was found before a stop is still shown
        takeBack();
        if (givenBack.empty() || !completed)
            break;
        completed = lookAgain();
    }
    return completed;
}
