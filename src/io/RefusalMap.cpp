/*
 * Remembers which sectors of a medium failed or were passed over, and stands in front of a source
 * so that those marks decide whether a read reaches it. CRefusalMap holds sorted, disjoint ranges,
 * start to exclusive end, under a shared lock. CMappedSource keeps two of them: Skip enters an
 * area in m_skipped, and a later ReadAt of a single sector takes it out again and, if it fails,
 * enters it in m_map. Once the medium is taken for gone, reads inside the source fail without
 * being passed on.
 */
#include "io/RefusalMap.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <mutex>

// Touching ranges are merged too, which keeps the map small. With [10, 15) and [20, 25) stored,
// Refuse(15, 5) absorbs both and leaves [10, 25); m_count drops from 10 to 0 and ends at 15.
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

// Cuts the stretch out and puts back what sticks out on either side: Remove(12, 3) on [10, 20)
// leaves [10, 12) and [15, 20), and m_count goes from 10 to 7.
void CRefusalMap::Remove(uint64_t first, uint64_t count)
{
    if (count == 0)
        return;
    std::unique_lock guard(m_lock);
    const uint64_t last = first + count;
    auto it = m_ranges.upper_bound(first);
    if (it != m_ranges.begin() && std::prev(it)->second > first)
        --it;
    while (it != m_ranges.end() && it->first < last) {
        const uint64_t from = it->first, to = it->second;
        m_count -= to - from;
        it = m_ranges.erase(it);
        if (from < first) {
            m_ranges.emplace(from, first);
            m_count += first - from;
        }
        if (to > last) {
            it = m_ranges.emplace(last, to).first;
            m_count += to - last;
            ++it;
        }
    }
}

bool CRefusalMap::AnyRefused(uint64_t first, uint64_t count) const
{
    if (count == 0)
        return false;
    std::shared_lock guard(m_lock);
    // Ranges are disjoint and sorted, so the last one starting before the end of the query also
    // reaches furthest, and testing it alone is enough.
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

// `inner` is empty after the move, so the sector size is asked of m_inner, which has to be
// initialised first. At least 1 keeps the divisions by m_sector defined.
CMappedSource::CMappedSource(std::unique_ptr<CSectorSource> inner)
    : m_inner(std::move(inner)), m_sector(std::max<uint32_t>(m_inner->BytesPerSector(), 1))
{
}

namespace {
// This many failing reads in a row, and the medium is asked whether it still answers at all.
constexpr int kFailuresBeforeProbe = 8;
}

int64_t CMappedSource::ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    if (length == 0 || offset >= SizeInBytes())
        return m_inner->ReadAt(offset, buffer, length);
    const auto [first, count] = SectorsOf(offset, length);
    // One refused sector fails the whole request, so a caller has to split it to get at the
    // readable sectors around it.
    if (m_gone || m_map.AnyRefused(first, count)) {
        ++m_spared;
        return -1;
    }
    // A skipped area is asked for one sector at a time, by the readers that need it.
    const bool skipped = m_skipped.AnyRefused(first, count);
    if (skipped && count != 1) {
        ++m_spared;
        return -1;
    }
    const int64_t budget = m_retryBudgetNs;
    // Once the time is used up, a skipped sector is booked as refused without being asked for. A
    // negative budget sets no limit. The test comes before the read, so the last read may overrun.
    if (skipped && budget >= 0 && m_retrySpentNs >= budget) {
        m_map.Refuse(first, 1);
        m_skipped.Remove(first, 1);
        ++m_unasked;
        ++m_spared;
        return -1;
    }
    const auto began = std::chrono::steady_clock::now();
    // Cleared so that an old ENODEV cannot pass for this read's error, and copied right after the
    // read, before other calls can change it.
    errno = 0;
    const int64_t n = m_inner->ReadAt(offset, buffer, length);
    const int error = errno;
    if (skipped) {
        m_skipped.Remove(first, 1);
        m_retrySpentNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - began)
                              .count();
    }
    if (n >= 0) {
        m_failuresInRow = 0;
        if (n > 0)
            m_lastGood = first;
        return n;
    }
    ++m_failed;
    // An error that names a missing device settles it at once; other failures are counted, and the
    // eighth in a row leads to a probe.
    if (error == ENODEV || error == ENXIO || error == ENOMEDIUM ||
        (++m_failuresInRow >= kFailuresBeforeProbe && !StillAnswers())) {
        m_gone = true;
        return -1;
    }
    // A failure over several sectors does not tell which one is bad, so only a single-sector read
    // leaves a mark.
    if (count == 1)
        m_map.Refuse(first, 1);
    return n;
}

// True tells FillWindow that the marks are kept, so it moves on over zeros instead of reading
// sector by sector.
bool CMappedSource::Skip(uint64_t offset, uint64_t length)
{
    if (length == 0 || offset >= SizeInBytes())
        return true;
    const auto [first, count] = SectorsOf(offset, std::min(length, SizeInBytes() - offset));
    m_skipped.Refuse(first, count);
    return true;
}

void CMappedSource::SetRetryBudget(double seconds)
{
    // The cap of 1e9 seconds is 1e18 nanoseconds, which still fits int64_t. A budget of 0 means
    // that no skipped sector is asked for.
    m_retryBudgetNs = seconds < 0 ? -1 : static_cast<int64_t>(std::min(seconds, 1e9) * 1e9);
}

bool CMappedSource::AnySkipped(uint64_t offset, uint64_t length) const
{
    const auto [first, count] = SectorsOf(offset, length);
    return m_skipped.AnyRefused(first, count);
}

// Reads the last sector that gave data, straight from the inner source so that the marks cannot
// answer for it. The failure count restarts here, so a medium that still answers is not probed
// again at every further failure.
bool CMappedSource::StillAnswers()
{
    std::lock_guard guard(m_probeLock);
    m_failuresInRow = 0;
    const uint64_t sector = m_lastGood;
    if (sector == UINT64_MAX)
        return true;  // nothing answered yet: a card failing from its start, not one pulled out
    std::vector<uint8_t> bytes(m_sector);
    const uint64_t offset = sector * m_sector;
    const auto length = static_cast<uint32_t>(std::min<uint64_t>(m_sector, SizeInBytes() - offset));
    return m_inner->ReadAt(offset, bytes.data(), length) > 0;
}

bool CMappedSource::AnyRefused(uint64_t offset, uint64_t length) const
{
    const auto [first, count] = SectorsOf(offset, length);
    return m_map.AnyRefused(first, count);
}

std::pair<uint64_t, uint64_t> CMappedSource::SectorsOf(uint64_t offset, uint64_t length) const
{
    if (length == 0)
        return {offset / m_sector, 0};
    const uint64_t first = offset / m_sector;
    // Rounds the end up: with 512-byte sectors, offset 1000 and length 100 give first 1 and (1000
    // + 100 + 511) / 512 - 1 = 2 sectors.
    return {first, (offset + length + m_sector - 1) / m_sector - first};
}

std::vector<std::string> CMappedSource::Notes() const
{
    std::vector<std::string> notes = m_inner->Notes();
    const std::string name = OpenedFrom().empty() ? std::string("The medium") : OpenedFrom();
    if (m_gone) {
        notes.push_back(name + " stopped answering (was the card pulled out?): what was found and saved before "
                               "is kept; nothing more could be read");
        return notes;
    }
    const uint64_t bad = m_map.RefusedSectors();
    const uint64_t passed = m_skipped.RefusedSectors();
    std::string note;
    if (bad > 0)
        note = std::to_string(bad) + (bad == 1 ? " sector" : " sectors") + " could not be read (" +
               std::to_string(bad * m_sector / 1024) + " KiB); each was asked for once, and reads as zeros";
    // The unasked sectors were entered in m_map as well, so they are part of `bad` and this clause
    // always follows the one above.
    if (const uint64_t unasked = m_unasked; unasked > 0)
        note += "; the time allowed for failing areas ran out, and " + std::to_string(unasked) +
                (unasked == 1 ? " sector" : " sectors") + " of them were not asked for";
    if (passed > 0)
        note += std::string(note.empty() ? "" : "; ") + std::to_string((passed * m_sector + 1023) / 1024) +
                " KiB in failing areas, in no picture found, were passed over and not read";
    if (!note.empty())
        notes.push_back(name + ": " + note);
    return notes;
}
