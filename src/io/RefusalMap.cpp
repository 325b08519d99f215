#include "io/RefusalMap.h"

#include <algorithm>
#include <mutex>

void CRefusalMap::Refuse(uint64_t first, uint64_t count)
{
    if (count == 0)
        return;
    std::unique_lock guard(m_lock);
    uint64_t last = first + count;
    // Merge with every range that touches [first, last).
    auto it = m_ranges.upper_bound(first);
    if (it != m_ranges.begin() && std::prev(it)->second >= first)
        --it;
    while (it != m_ranges.end() && it->first <= last) {
        first = std::min(first, it->first);
        last = std::max(last, it->second);
        m_count -= it->second - it->first;
        it = m_ranges.erase(it);
    }
    m_ranges.emplace(first, last);
    m_count += last - first;
}

bool CRefusalMap::AnyRefused(uint64_t first, uint64_t count) const
{
    if (count == 0)
        return false;
    std::shared_lock guard(m_lock);
    auto it = m_ranges.upper_bound(first + count - 1);  // the first range starting after the end
    return it != m_ranges.begin() && std::prev(it)->second > first;
}

uint64_t CRefusalMap::RefusedSectors() const
{
    std::shared_lock guard(m_lock);
    return m_count;
}

std::vector<std::pair<uint64_t, uint64_t>> CRefusalMap::Ranges() const
{
    std::shared_lock guard(m_lock);
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    for (const auto& [first, end] : m_ranges)
        ranges.emplace_back(first, end - first);
    return ranges;
}

CMappedSource::CMappedSource(std::unique_ptr<CSectorSource> inner)
    : m_inner(std::move(inner)), m_sector(std::max<uint32_t>(m_inner->BytesPerSector(), 1))
{
}

int64_t CMappedSource::ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    if (length == 0 || offset >= SizeInBytes())
        return m_inner->ReadAt(offset, buffer, length);
    const uint64_t first = offset / m_sector;
    const uint64_t end = (offset + length + m_sector - 1) / m_sector;
    if (m_map.AnyRefused(first, end - first)) {
        ++m_spared;
        return -1;
    }
    const int64_t n = m_inner->ReadAt(offset, buffer, length);
    if (n < 0) {
        ++m_failed;
        if (end - first == 1)
            m_map.Refuse(first, 1);
    }
    return n;
}

std::vector<std::string> CMappedSource::Notes() const
{
    std::vector<std::string> notes = m_inner->Notes();
    if (const uint64_t bad = m_map.RefusedSectors(); bad > 0) {
        const std::string name = OpenedFrom().empty() ? std::string("The medium") : OpenedFrom();
        notes.push_back(name + ": " + std::to_string(bad) + (bad == 1 ? " sector" : " sectors") +
                        " could not be read (" + std::to_string(bad * m_sector / 1024) +
                        " KiB); each was asked for once, and reads as zeros");
    }
    return notes;
}
