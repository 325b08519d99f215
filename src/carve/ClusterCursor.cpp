#include "carve/ClusterCursor.h"

#include <algorithm>
#include <cstring>

#include "fs/Driver.h"

CClusterCursor::CClusterCursor(CDriver& driver, uint32_t firstCluster, uint32_t lastCluster, BeginsItem beginsItem,
                               std::stop_token stop)
    : m_driver(driver), m_nFirst(firstCluster), m_nLast(lastCluster), m_nBytesPerCluster(driver.BytesPerCluster()),
      m_beginsItem(beginsItem), m_stop(std::move(stop))
{
}

CClusterCursor::CClusterCursor(CDriver& driver, std::vector<SClusterRun> runs, BeginsItem beginsItem,
                               std::stop_token stop)
    : m_driver(driver), m_nFirst(0), m_nLast(0), m_nBytesPerCluster(driver.BytesPerCluster()),
      m_beginsItem(beginsItem), m_stop(std::move(stop)), m_runs(std::move(runs))
{
    uint64_t total = 0;
    for (const SClusterRun& run : m_runs) {
        // Two runs of 3 and 5 clusters begin at positions 0 and 3, and the last position is 7.
        m_runStarts.push_back(static_cast<uint32_t>(std::min<uint64_t>(total, ~uint32_t{0})));
        total += run.count;
    }
    if (total == 0) {
        // Nothing to read: a range that Load refuses.
        m_nFirst = 1;
        // One empty run stays in the list because Fetch takes an empty list to mean plain volume
        // clusters.
        m_runs.clear();
        m_runs.push_back({});
        m_runStarts.assign(1, 0);
        return;
    }
    m_nLast = static_cast<uint32_t>(std::min<uint64_t>(total - 1, ~uint32_t{0} - 1));
}

const uint8_t* CClusterCursor::Fetch(uint32_t cluster)
{
    if (m_runs.empty())
        return m_driver.ClusterData(cluster, m_stop);
    // The run wanted is the one before the first that begins beyond `cluster`; as the first start
    // is 0, there is one. With starts 0 and 3, position 4 gives index 1, one cluster into that
    // run.
    const auto next = std::upper_bound(m_runStarts.begin(), m_runStarts.end(), cluster);
    const auto index = static_cast<size_t>(next - m_runStarts.begin()) - 1;
    const uint64_t volumeCluster = uint64_t{m_runs[index].first} + (cluster - m_runStarts[index]);
    if (volumeCluster > ~uint32_t{0})
        return nullptr;
    return m_driver.ClusterData(static_cast<uint32_t>(volumeCluster), m_stop);
}

bool CClusterCursor::Load(uint32_t cluster)
{
    // Cleared first, so that a refused load leaves no bytes of the former cluster to be read at
    // the new position.
    m_pData = nullptr;
    // A measurement may run over a great many clusters (a film's claimed range, a picture
    // without its end): a stop request ends it here rather than after all of them.
    if (cluster < m_nFirst || cluster > m_nLast || m_stop.stop_requested())
        return false;
    m_pData = Fetch(cluster);
    return m_pData != nullptr;
}

bool CClusterCursor::Start(uint32_t cluster)
{
    m_nCluster = cluster;
    m_nOffset = 0;
    return m_nBytesPerCluster != 0 && Load(cluster);
}

bool CClusterCursor::Skip(uint64_t count)
{
    // A count taken from a hostile length field must not wrap the position around.
    if (count > ~uint64_t{0} - m_nOffset)
        return false;
    const uint64_t position = uint64_t{m_nOffset} + count;
    if (position < m_nBytesPerCluster) {
        m_nOffset = static_cast<uint32_t>(position);
        return true;
    }
    // With 4096-byte clusters, offset 4000 and count 200, position 4200 lands in the next cluster
    // at offset 104. A target beyond the range leaves the position unchanged; a failed load has
    // already moved it.
    const uint64_t target = uint64_t{m_nCluster} + position / m_nBytesPerCluster;
    if (target > m_nLast)
        return false;
    m_nCluster = static_cast<uint32_t>(target);
    m_nOffset = static_cast<uint32_t>(position % m_nBytesPerCluster);
    return Load(m_nCluster);
}

bool CClusterCursor::SkipWatching(uint64_t count, bool& passedSignature)
{
    const uint64_t target = uint64_t{m_nCluster} + (uint64_t{m_nOffset} + count) / m_nBytesPerCluster;
    // Once one was passed, the clusters jumped over need not be read.
    for (uint64_t c = uint64_t{m_nCluster} + 1; c < target && c <= m_nLast && !passedSignature; ++c) {
        if (m_stop.stop_requested())
            return false;
        const uint8_t* data = Fetch(static_cast<uint32_t>(c));
        if (data != nullptr && m_beginsItem(data, m_nBytesPerCluster))
            passedSignature = true;
    }
    const uint32_t before = m_nCluster;
    if (!Skip(count))
        return false;
    if (m_nCluster != before && m_beginsItem(m_pData, m_nBytesPerCluster))
        passedSignature = true;
    return true;
}

bool CClusterCursor::Read(uint8_t* destination, uint32_t count)
{
    while (count > 0) {
        if (m_pData == nullptr)
            return false;
        const uint32_t room = m_nBytesPerCluster - m_nOffset;
        const uint32_t n = count < room ? count : room;
        std::memcpy(destination, m_pData + m_nOffset, n);
        destination += n;
        count -= n;
        // Reading up to the very last byte of the range returns false although the bytes were
        // copied, since Skip has no next cluster to load.
        if (!Skip(n))
            return false;
    }
    return true;
}

CClusterCursor::SCodedMarker CClusterCursor::NextCodedMarker()
{
    SCodedMarker found;
    if (m_pData == nullptr)
        return found;
    bool afterFF = false;  // the last byte looked at was an FF, maybe the previous cluster's last
    for (;;) {
        const uint32_t start = m_nOffset;
        if (m_pData != nullptr) {
            const uint8_t* data = m_pData;
            uint32_t i = m_nOffset;
            while (i < m_nBytesPerCluster) {
                if (afterFF) {
                    const uint8_t code = data[i++];
                    if (code == 0xFF)
                        continue;  // fill before a marker
                    afterFF = false;
                    if (code == 0x00)
                        continue;  // a stuffed FF of the coded data
                    found.kind = SCodedMarker::Marker;
                    found.code = code;
                    found.cluster = m_nCluster;
                    found.passed += i - start;
                    m_nOffset = i;
                    return found;
                }
                const void* ff = std::memchr(data + i, 0xFF, m_nBytesPerCluster - i);
                if (ff == nullptr) {
                    i = m_nBytesPerCluster;
                    break;
                }
                i = static_cast<uint32_t>(static_cast<const uint8_t*>(ff) - data) + 1;
                afterFF = true;
            }
        }
        found.passed += m_nBytesPerCluster - start;
        if (m_nCluster >= m_nLast)
            return found;
        m_nOffset = 0;
        if (!Load(++m_nCluster)) {
            if (m_stop.stop_requested())
                return found;
            // A cluster of the range that cannot be read (a bad sector inside the picture's
            // data): its bytes are unknown, the walk goes on after it.
            afterFF = false;
            continue;
        }
        if (m_beginsItem(m_pData, m_nBytesPerCluster)) {
            found.kind = SCodedMarker::NewItem;
            found.cluster = m_nCluster;
            return found;
        }
        if (found.blankCluster == SCodedMarker::kNone && HoldsOneValue(m_pData, m_nBytesPerCluster))
            found.blankCluster = m_nCluster;
    }
}
