/*
 * Presents a stretch of another source as a source of its own, shifting offsets and cutting reads
 * at the window's end.
 */
#include "io/WindowSource.h"

std::unique_ptr<CWindowSource> CWindowSource::Over(std::unique_ptr<CSectorSource> inner, uint64_t offset,
                                                   uint64_t length)
{
    const uint64_t total = inner->SizeInBytes();
    if (offset > total)
        return nullptr;
    const uint64_t rest = total - offset;
    // Comparing with `rest` avoids an overflowing offset + length; a window reaching too far is
    // shortened.
    if (length == 0 || length > rest)
        length = rest;
    return std::unique_ptr<CWindowSource>(new CWindowSource(std::move(inner), offset, length));
}

int64_t CWindowSource::ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    if (offset >= m_length)
        return 0;
    if (length > m_length - offset)
        length = static_cast<uint32_t>(m_length - offset);
    return m_inner->ReadAt(m_offset + offset, buffer, length);
}
