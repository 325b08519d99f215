/*
 * Implements the in-memory source, the fault-injecting wrapper and two helpers that build complete
 * reads out of ReadAt calls that may fall short. ReadFully gives up at the first failure;
 * ReadAround starts with it and narrows down only when it fails.
 */
#include "io/SectorSource.h"

#include <algorithm>
#include <cstring>

int64_t CMemorySource::ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    if (offset >= m_bytes.size())
        return 0;
    const uint64_t n = std::min<uint64_t>(length, m_bytes.size() - offset);
    std::memcpy(buffer, m_bytes.data() + offset, n);
    return static_cast<int64_t>(n);
}

int64_t CFaultInjectingSource::ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    ++m_calls;
    if (m_pulled) {
        ++m_refused;
        return -1;
    }
    // Half-open ranges: with 1024 to 1535 bad, a read of 512 bytes at 512 passes and one of 513
    // fails. The full request is tested, before any shortening below.
    for (const Range& r : m_bad)
        if (offset < r.offset + r.length && r.offset < offset + length) {
            ++m_refused;
            return -1;
        }
    if (m_maxPerRead != 0)
        length = std::min(length, m_maxPerRead);
    return m_inner->ReadAt(offset, buffer, length);
}

bool ReadFully(CSectorSource& source, uint64_t offset, uint8_t* buffer, uint32_t length)
{
    while (length > 0) {
        const int64_t n = source.ReadAt(offset, buffer, length);
        // A count above `length` would wrap the subtraction below and run past the buffer.
        if (n <= 0 || static_cast<uint64_t>(n) > length)
            return false;
        offset += static_cast<uint64_t>(n);
        buffer += n;
        length -= static_cast<uint32_t>(n);
    }
    return true;
}

bool ReadAround(CSectorSource& source, uint64_t offset, uint8_t* buffer, uint32_t length, const std::stop_token& stop)
{
    if (ReadFully(source, offset, buffer, length))
        return true;
    constexpr uint32_t kPieceBytes = 64u << 10;
    const uint32_t sector = std::max<uint32_t>(source.BytesPerSector(), 1);
    bool whole = true;
    for (uint32_t at = 0; at < length;) {
        if (stop.stop_requested()) {
            std::memset(buffer + at, 0, length - at);
            return false;
        }
        // Pieces and sectors end on the medium's boundaries.
        const uint64_t here = offset + at;
        // At offset 100000 the first piece is 31072 bytes, ending at 131072; later ones are full.
        const auto piece = static_cast<uint32_t>(std::min<uint64_t>(length - at, kPieceBytes - here % kPieceBytes));
        if (!ReadFully(source, here, buffer + at, piece)) {
            for (uint32_t in = 0; in < piece;) {
                const auto n = static_cast<uint32_t>(std::min<uint64_t>(piece - in, sector - (here + in) % sector));
                // A failed ReadFully may have left part of the sector in the buffer, so all of it
                // is cleared. After a stop, the piece's remaining sectors are zeroed unread.
                if (stop.stop_requested() || !ReadFully(source, here + in, buffer + at + in, n)) {
                    std::memset(buffer + at + in, 0, n);
                    whole = false;
                }
                in += n;
            }
        }
        at += piece;
    }
    return whole;
}
