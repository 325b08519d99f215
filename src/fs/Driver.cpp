#include "fs/Driver.h"

#include <algorithm>
#include <cstring>


namespace {
// Large sequential reads keep the scan at the device's streaming speed; two windows let the
// copy of an item find its first part still cached after its length was measured. A window
// is never smaller than one cluster and a sector, so that ClusterData can hand out any
// cluster whole.
constexpr uint32_t kWindowBytes = 8u << 20;
constexpr uint32_t kFillPieceBytes = 1u << 20;
constexpr uint32_t kRetryPieceBytes = 64u << 10;
}  // namespace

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
    m_source = std::move(source);
    return m_source != nullptr;
}

bool CDriver::Mount()
{
    if (!m_source)
        return false;
    m_nBytesPerSector = m_source->BytesPerSector();
    return m_nBytesPerSector > 0;
}

bool CDriver::ReadFully(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    while (length > 0) {
        const int64_t n = m_source->ReadAt(offset, buffer, length);
        if (n <= 0)
            return false;
        offset += static_cast<uint64_t>(n);
        buffer += n;
        length -= static_cast<uint32_t>(n);
    }
    return true;
}

bool CDriver::ReadSectors(uint64_t sector, uint8_t* buffer, uint32_t bytesPerSector, uint32_t count)
{
    if (!m_source || bytesPerSector == 0 || sector == kNoSector)
        return false;
    const uint64_t bytes = uint64_t{bytesPerSector} * count;
    if (bytes > UINT32_MAX || sector > UINT64_MAX / bytesPerSector)
        return false;
    const uint64_t offset = sector * bytesPerSector;
    if (offset > m_source->SizeInBytes() || bytes > m_source->SizeInBytes() - offset)
        return false;
    return ReadFully(offset, buffer, static_cast<uint32_t>(bytes));
}

bool CDriver::Fill(Window& w, uint64_t offset, const std::stop_token& stop)
{
    const uint32_t sector = std::max<uint32_t>(m_source->BytesPerSector(), 1);
    offset -= offset % sector;
    const uint64_t size = m_source->SizeInBytes();
    w.length = 0;
    if (offset >= size)
        return false;
    // The start was moved back to a sector boundary: a cluster read from `offset` still fits.
    const uint64_t windowBytes = std::max<uint64_t>(kWindowBytes, uint64_t{m_nBytesPerCluster} + sector);
    const auto n = static_cast<uint32_t>(std::min<uint64_t>(windowBytes, size - offset));
    // Never larger than the volume: a small one does not pay for two full windows.
    if (w.capacity < n) {
        w.bytes.reset(new uint8_t[n]);
        w.capacity = n;
    }
    w.badSectors.assign((n + sector - 1) / sector, 0);
    w.start = offset;
    // Read in pieces with a stop test before each but the first, so that a stop request takes
    // effect within one piece also on a slow or failing card; the window then holds what was
    // read before it.
    uint32_t at = 0;
    const auto stopped = [&] { return at > 0 && stop.stop_requested(); };
    while (at < n && !stopped()) {
        const uint32_t len = std::min(kFillPieceBytes, n - at);
        if (ReadFully(offset + at, w.bytes.get() + at, len)) {
            at += len;
            continue;
        }
        // Something in the piece is unreadable: retry in smaller pieces, then sector by
        // sector, so that one bad sector costs only itself.
        const uint32_t end = at + len;
        while (at < end && !stopped()) {
            const uint32_t small = std::min(kRetryPieceBytes, end - at);
            if (ReadFully(offset + at, w.bytes.get() + at, small)) {
                at += small;
                continue;
            }
            const uint32_t smallEnd = at + small;
            while (at < smallEnd && !stopped()) {
                const uint32_t slen = std::min(sector, smallEnd - at);
                if (!ReadFully(offset + at, w.bytes.get() + at, slen)) {
                    std::memset(w.bytes.get() + at, 0, slen);
                    w.badSectors[at / sector] = 1;
                }
                at += slen;
            }
        }
    }
    w.length = at;
    return at > 0;
}

bool CDriver::AnyBad(const Window& w, uint64_t offset, uint64_t length) const
{
    if (length == 0)
        return false;
    const uint32_t sector = std::max<uint32_t>(m_source->BytesPerSector(), 1);
    const uint64_t first = (offset - w.start) / sector;
    const uint64_t last = (offset - w.start + length - 1) / sector;
    for (uint64_t s = first; s <= last && s < w.badSectors.size(); ++s)
        if (w.badSectors[s])
            return true;
    return false;
}

CDriver::Window* CDriver::WindowFor(uint64_t offset, uint64_t length, const std::stop_token& stop)
{
    for (Window& w : m_windows)
        if (w.Contains(offset, length)) {
            w.lastUse = ++m_useClock;
            return &w;
        }
    Window& oldest = m_windows[0].lastUse <= m_windows[1].lastUse ? m_windows[0] : m_windows[1];
    if (!Fill(oldest, offset, stop))
        return nullptr;
    oldest.lastUse = ++m_useClock;
    return oldest.Contains(offset, length) ? &oldest : nullptr;
}

bool CDriver::ReadVolume(uint64_t offset, uint8_t* buffer, uint32_t length, bool& damaged, std::stop_token stop)
{
    if (!m_source)
        return false;
    while (length > 0) {
        // Take the bytes from whichever window holds the start; refill one otherwise.
        Window* w = WindowFor(offset, 1, stop);
        if (w == nullptr) {
            std::memset(buffer, 0, length);
            return false;
        }
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(length, w->start + w->length - offset));
        std::memcpy(buffer, w->bytes.get() + (offset - w->start), n);
        if (AnyBad(*w, offset, n))
            damaged = true;
        offset += n;
        buffer += n;
        length -= n;
    }
    return true;
}

bool CDriver::ReadVolumeDirect(uint64_t offset, uint8_t* buffer, uint32_t length, bool& damaged)
{
    const uint64_t size = VolumeSize();
    if (offset > size || length > size - offset) {
        std::memset(buffer, 0, length);
        return false;
    }
    if (ReadFully(offset, buffer, length))
        return true;
    const uint32_t sector = std::max<uint32_t>(m_source->BytesPerSector(), 1);
    while (length > 0) {
        // Up to the next sector boundary, so that one bad sector costs only itself.
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(length, sector - offset % sector));
        if (!ReadFully(offset, buffer, n)) {
            std::memset(buffer, 0, n);
            damaged = true;
        }
        offset += n;
        buffer += n;
        length -= n;
    }
    return true;
}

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

const uint8_t* CDriver::ClusterData(uint32_t cluster, std::stop_token stop)
{
    const uint64_t offset = ClusterOffset(cluster);
    if (offset == kNoSector)
        return nullptr;
    Window* w = WindowFor(offset, m_nBytesPerCluster, stop);
    if (w == nullptr || AnyBad(*w, offset, m_nBytesPerCluster))
        return nullptr;
    return w->bytes.get() + (offset - w->start);
}

uint32_t CDriver::LastClusterOnVolume(uint32_t upTo) const
{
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
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (ClusterOffset(mid) != kNoSector)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}
