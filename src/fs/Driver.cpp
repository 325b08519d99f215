/*
 * Gives file system drivers their access to a volume's bytes, by sector, by byte range and by
 * cluster. OpenVolume comes first: it wraps the source in a map of refused areas and puts a
 * read-ahead cache on top. ReadVolume and the cluster methods go through that cache, while
 * ReadSectors and ReadVolumeDirect ask the source itself. Cluster numbers become byte offsets in
 * ClusterOffset, which also decides whether a cluster lies on the medium at all.
 */
#include "fs/Driver.h"

#include <algorithm>
#include <cstring>

#include "io/ReadAheadCache.h"
#include "io/RefusalMap.h"

CDriver::CDriver() = default;
CDriver::~CDriver() = default;

void CDriver::Bind(int32_t driveType, const std::string& displayName, const std::string& devicePath)
{
    m_nDriveType = driveType;
    m_strDisplayName = displayName.substr(0, 259);
    m_strDevicePath = devicePath;
}

bool CDriver::OpenVolume(std::unique_ptr<CSectorSource> source)
{
    // The cache refers to the source, so it has to go before the source is replaced.
    m_cache.reset();
    // Every reader of the volume goes through one map of what the medium refused.
    auto mapped = source ? std::make_unique<CMappedSource>(std::move(source)) : nullptr;
    // Kept beside the owning pointer because SetRetryBudget needs the map's own type. It is null
    // when no source was given.
    m_mapped = mapped.get();
    m_source = std::move(mapped);
    if (m_source)
        m_cache = std::make_unique<CReadAheadCache>(*m_source);
    return m_source != nullptr;
}

// Has no effect before OpenVolume, and each OpenVolume makes a new map, so the budget must be set
// again after it.
void CDriver::SetRetryBudget(double seconds)
{
    if (m_mapped != nullptr)
        m_mapped->SetRetryBudget(seconds);
}

bool CDriver::Mount()
{
    if (!m_source)
        return false;
    m_nBytesPerSector = m_source->BytesPerSector();
    return m_nBytesPerSector > 0;
}

bool CDriver::ReadSectors(uint64_t sector, uint8_t* buffer, uint32_t bytesPerSector, uint32_t count)
{
    if (!m_source || bytesPerSector == 0 || sector == kNoSector)
        return false;
    const uint64_t bytes = uint64_t{bytesPerSector} * count;
    // Division tests the product before it is formed, so the multiplication below cannot wrap; the
    // byte count must fit the 32-bit length of the read calls.
    if (bytes > UINT32_MAX || sector > UINT64_MAX / bytesPerSector)
        return false;
    const uint64_t offset = sector * bytesPerSector;
    // Written as a subtraction so that no sum can overflow. With 1600 bytes left after the offset,
    // three sectors of 512 pass and four do not.
    if (offset > m_source->SizeInBytes() || bytes > m_source->SizeInBytes() - offset)
        return false;
    if (ReadFully(*m_source, offset, buffer, static_cast<uint32_t>(bytes)))
        return true;
    // Passed over by the scan in a failing area: its sectors are asked for one at a time.
    return m_source->AnySkipped(offset, bytes) && ReadAround(*m_source, offset, buffer, static_cast<uint32_t>(bytes));
}

// Copies a range that may span several cache windows. `damaged` is set when bad sectors are met
// and is never cleared, so the caller must start it at false. False is returned when a window
// cannot be had; the rest of the buffer is then zeroed and what was copied before stays.
bool CDriver::ReadVolume(uint64_t offset, uint8_t* buffer, uint32_t length, bool& damaged, std::stop_token stop)
{
    if (!m_cache)
        return false;
    const uint32_t sector = m_source->BytesPerSector();
    while (length > 0) {
        // Take the bytes from whichever window holds the start; refill one otherwise.
        const SCacheWindow* w = m_cache->Find(offset, 1, m_nBytesPerCluster, stop);
        if (w == nullptr) {
            std::memset(buffer, 0, length);
            return false;
        }
        // A window covering 4096 to 8191 and a request for 5000 bytes at 6000 give 2192 bytes now;
        // the next round asks for the other 2808 at 8192.
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(length, w->start + w->length - offset));
        // Must precede the copy and the AnyBad test, so that both see what refining brought in.
        m_cache->Refine(w, offset, n, stop);
        std::memcpy(buffer, w->bytes.get() + (offset - w->start), n);
        if (w->AnyBad(offset, n, sector))
            damaged = true;
        offset += n;
        buffer += n;
        length -= n;
    }
    return true;
}

// Reads past the cache. False means the range is not within the volume, and the buffer is zeroed;
// unreadable parts inside it still return true, with `damaged` set.
bool CDriver::ReadVolumeDirect(uint64_t offset, uint8_t* buffer, uint32_t length, bool& damaged,
                               const std::stop_token& stop)
{
    const uint64_t size = VolumeSize();
    if (offset > size || length > size - offset) {
        std::memset(buffer, 0, length);
        return false;
    }
    if (!ReadAround(*m_source, offset, buffer, length, stop))
        damaged = true;
    return true;
}

// Gives kNoSector unless the whole cluster lies within the source, so one cut off by the end of an
// image counts as absent. The division keeps the multiplication from overflowing.
uint64_t CDriver::ClusterOffset(uint32_t cluster) const
{
    const uint64_t sector = ClusterToSector(cluster);
    if (sector == kNoSector || m_nBytesPerSector == 0 || m_nBytesPerCluster == 0 || !m_source)
        return kNoSector;
    if (sector > m_source->SizeInBytes() / m_nBytesPerSector)
        return kNoSector;
    const uint64_t offset = sector * m_nBytesPerSector;
    if (offset + m_nBytesPerCluster > m_source->SizeInBytes())
        return kNoSector;
    return offset;
}

// The window is asked to hold the full cluster, which lets callers use one pointer for all of it.
const SCacheWindow* CDriver::ClusterWindow(uint32_t cluster, uint64_t& offset, const std::stop_token& stop)
{
    offset = ClusterOffset(cluster);
    return offset == kNoSector ? nullptr : m_cache->Find(offset, m_nBytesPerCluster, m_nBytesPerCluster, stop);
}

// Null if any sector of the cluster is bad. The pointer leads into the cache's window, not to a
// copy, so the caller must not free it or keep it past OpenVolume.
const uint8_t* CDriver::ClusterData(uint32_t cluster, std::stop_token stop)
{
    uint64_t offset = 0;
    const SCacheWindow* w = ClusterWindow(cluster, offset, stop);
    if (w == nullptr)
        return nullptr;
    m_cache->Refine(w, offset, m_nBytesPerCluster, stop);
    if (w->AnyBad(offset, m_nBytesPerCluster, m_source->BytesPerSector()))
        return nullptr;
    return w->bytes.get() + (offset - w->start);
}

// Null with `bytes` at 0 means no window was found; null with `bytes` set means that many bytes
// were looked at and some were bad.
const uint8_t* CDriver::ClusterHead(uint32_t cluster, uint32_t& bytes, std::stop_token stop)
{
    bytes = 0;
    uint64_t offset = 0;
    const SCacheWindow* w = ClusterWindow(cluster, offset, stop);
    if (w == nullptr)
        return nullptr;
    const uint32_t sector = m_source->BytesPerSector();
    if (!w->AnySkipped(offset, m_nBytesPerCluster, sector)) {
        bytes = m_nBytesPerCluster;
        return w->AnyBad(offset, m_nBytesPerCluster, sector) ? nullptr : w->bytes.get() + (offset - w->start);
    }
    // Passed over in a failing area: only the first sector is asked for.
    const uint32_t head = std::min(std::max<uint32_t>(sector, 1), m_nBytesPerCluster);
    m_cache->Refine(w, offset, head, stop);
    bytes = head;
    return w->AnyBad(offset, head, sector) ? nullptr : w->bytes.get() + (offset - w->start);
}

bool CDriver::Unreadable(uint64_t offset, uint64_t length, const std::stop_token& stop)
{
    if (!m_source || length == 0)
        return false;
    if (m_source->AnySkipped(offset, length)) {
        // What the scan passed over is asked for now, one sector at a time.
        const uint32_t sector = std::max<uint32_t>(m_source->BytesPerSector(), 1);
        std::vector<uint8_t> bytes(sector);
        const uint64_t end = std::min(offset + length, m_source->SizeInBytes());
        // Starts at the sector boundary at or below the offset: 1300 becomes 1024 with 512-byte
        // sectors. The result of the read is not needed, since the map notes a refusal and is
        // asked at the end. After a stop request the answer rests on what is known so far.
        for (uint64_t at = offset - offset % sector; at < end && !stop.stop_requested(); at += sector)
            if (m_source->AnySkipped(at, 1))
                ReadFully(*m_source, at, bytes.data(), static_cast<uint32_t>(std::min<uint64_t>(sector, end - at)));
    }
    return m_source->AnyRefused(offset, length);
}

std::vector<std::string> CDriver::Notes() const
{
    std::vector<std::string> notes = m_source ? m_source->Notes() : std::vector<std::string>{};
    if (EndsEarly() && m_source && m_nBytesPerCluster != 0) {
        // The start of the last cluster present, plus the clusters from it to the claimed last
        // one, both included: 100 present and 150 claimed make 51.
        const uint64_t claimed = ClusterToSector(m_nLastCluster) * m_nBytesPerSector +
                                 uint64_t{ClaimedLastCluster() - m_nLastCluster + 1} * m_nBytesPerCluster;
        const std::string name = m_source->OpenedFrom().empty() ? m_strDevicePath : m_source->OpenedFrom();
        notes.push_back(name + ": the image ends at " + std::to_string(m_source->SizeInBytes()) + " of the " +
                        std::to_string(claimed) + " bytes its volume claims (a copy that stopped early?): "
                        "what lies past its end cannot be read");
    }
    return notes;
}

// Returns the highest cluster up to `upTo` that fits on the medium, or 0 when none is found. The
// claimed number is stored before the early returns, so it is kept in each case.
uint32_t CDriver::LastClusterOnVolume(uint32_t upTo)
{
    m_nClaimedLastCluster = upTo;
    // Clusters are consecutive and increasing in offset: find the last one that fits.
    if (ClusterOffset(upTo) != kNoSector)
        return upTo;
    uint32_t lo = 0, hi = upTo;  // invariant: hi does not fit
    if (ClusterOffset(lo) == kNoSector) {
        // Low cluster numbers may map before the data region; look upwards from 2.
        lo = 2;
        if (lo >= hi || ClusterOffset(lo) == kNoSector)
            return 0;
    }
    // `lo` fits and `hi` does not, until they are neighbours. With 1000 claimed and 700 the last
    // to fit, 500 raises `lo`, 750 lowers `hi`, and so on down to 700 and 701.
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ClusterOffset(mid) != kNoSector)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}
