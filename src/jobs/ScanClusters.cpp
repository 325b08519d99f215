#include "jobs/ScanClusters.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <utility>
#include <vector>

#include "carve/Detect.h"
#include "carve/VisitedBitmap.h"
#include "fs/FSDriver.h"
#include "items/Catalog.h"
#include "items/Views.h"

namespace {
std::string CountText(uint32_t current, uint32_t last)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u/%u", current, last);
    return text;
}

// The scan of one volume: the visited clusters, and the clusters each filed item made the
// scan skip, so that an item that is not listed can give them back.
class CClusterScan {
public:
    CClusterScan(CFSDriver& volume, CCatalog& catalog, IScanView& view, int& found, std::stop_token stop,
                 unsigned workers)
        : m_volume(volume), m_catalog(catalog), m_view(view), m_found(found), m_stop(std::move(stop)),
          m_visited(volume.LastCluster()), m_sink(volume, view, found, workers)
    {
    }

    bool Run();

private:
    void LookAt(uint32_t cluster);
    void File(uint32_t cluster, const CPictureFormat& format, const SMeasure& measure);
    void TakeBack();
    bool LookAgain();

    CFSDriver& m_volume;
    CCatalog& m_catalog;
    IScanView& m_view;
    int& m_found;
    std::stop_token m_stop;
    CVisitedBitmap m_visited;
    CFoundItemSink m_sink;
    std::unordered_map<const CFSFile*, uint32_t> m_claimedEnd;  // one past the last cluster skipped
    std::vector<std::pair<uint32_t, uint32_t>> m_givenBack;
};

void CClusterScan::LookAt(uint32_t cluster)
{
    if (m_visited.Test(cluster))
        return;
    MarkVisited(m_visited, cluster);
    const CPictureFormat* format = nullptr;
    SMeasure measure;
    if (DetectPictureAt(m_volume, cluster, format, measure, m_stop))
        File(cluster, *format, measure);
}

void CClusterScan::File(uint32_t cluster, const CPictureFormat& format, const SMeasure& measure)
{
    const uint32_t bpc = m_volume.BytesPerCluster();
    const uint32_t last = m_volume.LastCluster();
    // An item ends where the volume ends: a size field that claims more is cut there,
    // never padded.
    const uint64_t available = cluster > last ? 0 : (uint64_t{last} - cluster + 1) * bpc;
    const uint64_t size = std::min<uint64_t>(measure.length, available);
    SFoundItem found;
    found.format = &format;
    found.length = size;
    // A carved item's bytes are one run from its first cluster on.
    const uint64_t offset = m_volume.ClusterOffset(cluster);
    if (offset != kNoSector && size > 0)
        found.extents = {{offset, size}};
    found.complete = measure.complete;
    found.wellFormed = measure.wellFormed;
    CFSFile* item = m_catalog.FileFoundItem(cluster, std::move(found));

    // The scan skips the clusters the item covers, but never takes a cluster already looked
    // at or claimed by another item: each claim can then be given back whole.
    const uint64_t covered = std::max<uint64_t>(1, (size + bpc - 1) / bpc);
    const uint64_t end = std::min<uint64_t>(uint64_t{cluster} + covered, uint64_t{last} + 1);
    uint64_t c = cluster + uint64_t{1};
    for (; c < end && !m_visited.Test(static_cast<uint32_t>(c)); ++c)
        MarkVisited(m_visited, static_cast<uint32_t>(c));
    m_claimedEnd[item] = static_cast<uint32_t>(c);
    ++m_found;
    m_sink.AddFoundItem(item);
}

// A find that is not listed gives its clusters back: whatever lies in them (the pictures
// written after a fragment, say) is looked for again.
void CClusterScan::TakeBack()
{
    for (CFSFile* item : m_sink.TakeRejected()) {
        const uint32_t from = item->m_nFirstCluster + 1;
        const uint32_t to = m_claimedEnd[item];
        for (uint32_t c = from; c < to; ++c)
            m_visited.Clear(c);
        if (from < to)
            m_givenBack.emplace_back(from, to);
    }
}

// Looking again may find more finds that are not listed, and so on.
bool CClusterScan::LookAgain()
{
    while (!m_givenBack.empty()) {
        const auto [from, to] = m_givenBack.back();
        m_givenBack.pop_back();
        for (uint32_t c = from; c < to; ++c) {
            if (m_stop.stop_requested())
                return false;
            LookAt(c);
            TakeBack();
        }
    }
    return true;
}

bool CClusterScan::Run()
{
    const uint32_t first = m_volume.FirstCluster();
    const uint32_t last = m_volume.LastCluster();
    bool completed = true;
    for (uint64_t c = first; c <= last && completed; ++c) {
        const auto cluster = static_cast<uint32_t>(c);
        if (m_stop.stop_requested()) {
            completed = false;
            break;
        }
        LookAt(cluster);
        TakeBack();
        completed = LookAgain() && !m_stop.stop_requested();
        if (cluster % 32 == 0 || c + 1 >= last) {
            m_view.SetCountText(CountText(cluster, last));
            m_view.SetProgressPos(cluster - first);
            m_sink.Poll();
            TakeBack();
        }
    }
    // The last finds are still decoding: each one not listed may give clusters back.
    for (;;) {
        m_sink.Drain();  // what was found before a stop is still shown
        TakeBack();
        if (m_givenBack.empty() || !completed)
            break;
        completed = LookAgain();
    }
    return completed;
}
}  // namespace

bool ScanClusters(CFSDriver& volume, CCatalog& catalog, IScanView& view, int& found, std::stop_token stop,
                  unsigned workers)
{
    found = 0;
    const uint32_t first = volume.FirstCluster();
    const uint32_t last = volume.LastCluster();
    view.SetStatusText("Calculating...");
    view.SetCountText(CountText(first, last));
    view.SetProgressRange(last >= first ? last - first : 0);
    view.SetStatusText("Scanning...");
    view.SetProgressPos(0);
    CClusterScan scan(volume, catalog, view, found, std::move(stop), workers);
    return scan.Run();
}
