#include "io/ReadAheadCache.h"

#include <algorithm>
#include <cstring>

#include "io/SectorSource.h"

namespace {
// Large sequential reads keep a scan at the device's streaming speed; two windows let the
// copy of an item find its first part still cached after its length was measured. A read
// somewhere new (a picture looked at again, a folder) fills a small window first: each
// window that carries on from the one before is twice as large, up to the full size.
constexpr uint64_t kWindowBytes = 4u << 20;
constexpr uint64_t kFirstWindowBytes = 1u << 20;
// A stop request takes effect within one piece, also on a slow or failing card.
constexpr uint32_t kFillPieceBytes = 1u << 20;
constexpr uint32_t kRetryPieceBytes = 64u << 10;
// Steps over a failing area double up to this: a healthy stretch after it is passed over by
// less than a step, read later a sector at a time where a picture needs it.
constexpr uint64_t kMaxSkipBytes = 1u << 20;
}  // namespace

std::pair<uint64_t, uint64_t> SCacheWindow::SectorsOf(uint64_t offset, uint64_t len, uint32_t sectorBytes) const
{
    if (len == 0)
        return {0, 0};
    sectorBytes = std::max<uint32_t>(sectorBytes, 1);
    const uint64_t end = std::min<uint64_t>((offset - start + len - 1) / sectorBytes + 1, badSectors.size());
    return {std::min<uint64_t>((offset - start) / sectorBytes, end), end};
}

bool SCacheWindow::AnyBad(uint64_t offset, uint64_t len, uint32_t sectorBytes) const
{
    const auto [first, end] = SectorsOf(offset, len, sectorBytes);
    return std::any_of(badSectors.begin() + ptrdiff_t(first), badSectors.begin() + ptrdiff_t(end),
                       [](uint8_t flag) { return flag != 0; });
}

bool SCacheWindow::AnySkipped(uint64_t offset, uint64_t len, uint32_t sectorBytes) const
{
    const auto [first, end] = SectorsOf(offset, len, sectorBytes);
    return std::find(badSectors.begin() + ptrdiff_t(first), badSectors.begin() + ptrdiff_t(end), kSectorSkipped) !=
           badSectors.begin() + ptrdiff_t(end);
}

bool FillWindow(CSectorSource& source, SCacheWindow& w, uint64_t offset, uint64_t windowBytes,
                const std::stop_token& stop)
{
    const uint32_t sector = std::max<uint32_t>(source.BytesPerSector(), 1);
    offset -= offset % sector;
    const uint64_t size = source.SizeInBytes();
    w.length = 0;
    if (offset >= size)
        return false;
    // Never larger than the source: a small one does not pay for whole windows.
    const uint64_t n = std::min(windowBytes, size - offset);
    if (w.capacity < n) {
        w.bytes.reset(new uint8_t[n]);
        w.capacity = n;
    }
    w.badSectors.assign((n + sector - 1) / sector, 0);
    w.start = offset;
    // The window then holds what was read before a stop.
    uint64_t at = 0;
    const auto stopped = [&] { return at > 0 && stop.stop_requested(); };
    uint64_t narrowEnd = 0;  // inside a piece that failed whole: smaller pieces up to here
    uint64_t step = 0;       // the last stretch passed over, while reads go on failing
    while (at < n && !stopped()) {
        if (at >= narrowEnd) {
            const auto len = static_cast<uint32_t>(std::min<uint64_t>(kFillPieceBytes, n - at));
            if (ReadFully(source, offset + at, w.bytes.get() + at, len)) {
                at += len;
                step = 0;
                continue;
            }
            narrowEnd = at + len;
        }
        const auto small = static_cast<uint32_t>(std::min<uint64_t>(kRetryPieceBytes, narrowEnd - at));
        if (ReadFully(source, offset + at, w.bytes.get() + at, small)) {
            at += small;
            step = 0;
            continue;
        }
        // A failing area is passed over in growing steps, as data-rescue tools do: its sectors
        // are asked for later, one at a time, by the readers that need them.
        step = step == 0 ? small : std::min<uint64_t>(2 * step, kMaxSkipBytes);
        const uint64_t pass = std::min<uint64_t>(std::max<uint64_t>(step, small), n - at);
        if (source.Skip(offset + at, pass)) {
            std::memset(w.bytes.get() + at, 0, pass);
            std::fill(w.badSectors.begin() + static_cast<ptrdiff_t>(at / sector),
                      w.badSectors.begin() + static_cast<ptrdiff_t>((at + pass + sector - 1) / sector), kSectorSkipped);
            at += pass;
            continue;
        }
        // A source that keeps no marks is read sector by sector.
        const uint64_t smallEnd = at + small;
        while (at < smallEnd && !stopped()) {
            const auto slen = static_cast<uint32_t>(std::min<uint64_t>(sector, smallEnd - at));
            if (!ReadFully(source, offset + at, w.bytes.get() + at, slen)) {
                std::memset(w.bytes.get() + at, 0, slen);
                w.badSectors[at / sector] = kSectorRefused;
            }
            at += slen;
        }
    }
    w.length = at;
    return at > 0;
}


void RefineWindow(CSectorSource& source, SCacheWindow& w, uint64_t offset, uint64_t len, const std::stop_token& stop)
{
    const uint32_t sector = std::max<uint32_t>(source.BytesPerSector(), 1);
    if (len == 0 || !w.Contains(offset, len))
        return;
    const auto [first, end] = w.SectorsOf(offset, len, sector);
    for (uint64_t s = first; s < end && !stop.stop_requested(); ++s) {
        if (w.badSectors[s] != kSectorSkipped)
            continue;
        const uint64_t at = s * sector;
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(sector, w.length - at));
        if (ReadFully(source, w.start + at, w.bytes.get() + at, n)) {
            w.badSectors[s] = 0;
        } else {
            std::memset(w.bytes.get() + at, 0, n);
            // Still skipped when the source gave up on it without asking (a medium gone).
            w.badSectors[s] = source.AnySkipped(w.start + at, n) ? kSectorSkipped : kSectorRefused;
        }
    }
}

CReadAheadCache::CReadAheadCache(CSectorSource& source)
    : m_source(source), m_nSectorBytes(std::max<uint32_t>(source.BytesPerSector(), 1))
{
}

CReadAheadCache::~CReadAheadCache()
{
    std::unique_lock lock(m_mutex);
    CancelAhead(lock);
    // m_thread is joined first of the members.
}

void CReadAheadCache::Reserve(SCacheWindow& w, uint64_t bytes)
{
    if (w.capacity < bytes) {
        w.bytes.reset(new uint8_t[bytes]);
        w.capacity = bytes;
    }
}

uint64_t CReadAheadCache::WindowBytes(uint32_t unitBytes) const
{
    // The start is moved back to a sector boundary: a unit read from there still fits.
    return std::max<uint64_t>(kWindowBytes, uint64_t{unitBytes} + m_nSectorBytes);
}

const SCacheWindow* CReadAheadCache::Find(uint64_t offset, uint64_t length, uint32_t unitBytes,
                                          const std::stop_token& stop)
{
    for (SCacheWindow& w : m_windows)
        if (w.Contains(offset, length)) {
            w.lastUse = ++m_useClock;
            return &w;
        }
    SCacheWindow& oldest = m_windows[0].lastUse <= m_windows[1].lastUse ? m_windows[0] : m_windows[1];
    SCacheWindow& other = &oldest == &m_windows[0] ? m_windows[1] : m_windows[0];
    // Reading forward from the other window's stretch: the read goes on sequentially.
    const uint64_t aligned = offset - offset % m_nSectorBytes;
    const bool forward = other.length != 0 && aligned > other.start && aligned <= other.start + other.length;
    const uint64_t full = WindowBytes(unitBytes);
    const uint64_t first = std::min(full, std::max(kFirstWindowBytes, uint64_t{unitBytes} + m_nSectorBytes));
    const uint64_t fillBytes = forward ? std::clamp(2 * other.length, first, full) : first;
    bool fromAhead = TakeAhead(oldest, offset, length, stop);
    // A read ahead cut short by an earlier caller's stop (a job that ended) is no answer for
    // a caller that goes on.
    if (fromAhead && !oldest.Contains(offset, length) && !stop.stop_requested())
        fromAhead = false;
    if (!fromAhead) {
        // Every window gets its full size at once: buffers of changing sizes, freed and taken
        // again, would leave the heap fragmented and the process larger.
        Reserve(oldest, std::min(full, m_source.SizeInBytes()));
        if (!FillWindow(m_source, oldest, offset, fillBytes, stop))
            return nullptr;
    }
    oldest.lastUse = ++m_useClock;
    if (!oldest.Contains(offset, length))
        return nullptr;
    // Reading ahead begins once the windows have grown to their full size.
    const bool whole = oldest.length == std::min(full, m_source.SizeInBytes() - oldest.start);
    if ((fromAhead || forward) && whole && !stop.stop_requested())
        ReadAheadAfter(oldest, unitBytes, stop);
    return &oldest;
}

bool CReadAheadCache::TakeAhead(SCacheWindow& slot, uint64_t offset, uint64_t length, const std::stop_token& stop)
{
    std::unique_lock lock(m_mutex);
    if (m_aheadState == EAhead::Idle)
        return false;
    const bool holds = offset >= m_aheadStart && offset - m_aheadStart <= m_aheadBytes &&
                       length <= m_aheadBytes - (offset - m_aheadStart);
    if (!holds)
        return false;
    if (!m_changed.wait(lock, stop, [&] { return m_aheadState == EAhead::Done; })) {
        // The caller stops: the fill ends with its current piece, and what it read is served.
        m_aheadCancel.request_stop();
        m_changed.wait(lock, [&] { return m_aheadState == EAhead::Done; });
    }
    std::swap(slot, m_ahead);
    m_aheadState = EAhead::Idle;
    m_callerStop.reset();
    return true;
}

void CReadAheadCache::ReadAheadAfter(const SCacheWindow& after, uint32_t unitBytes, const std::stop_token& stop)
{
    const uint64_t overlap = (uint64_t{unitBytes} + m_nSectorBytes - 1) / m_nSectorBytes * m_nSectorBytes;
    const uint64_t end = after.start + after.length;
    if (end >= m_source.SizeInBytes() || after.length <= overlap)
        return;
    std::unique_lock lock(m_mutex);
    CancelAhead(lock);
    m_aheadStart = end - overlap;
    m_aheadBytes = std::min(WindowBytes(unitBytes), m_source.SizeInBytes() - m_aheadStart);
    Reserve(m_ahead, std::min(WindowBytes(unitBytes), m_source.SizeInBytes()));
    m_aheadCancel = std::stop_source();
    m_aheadState = EAhead::Requested;
    m_callerStop.emplace(stop, SCancel{m_aheadCancel});
    if (!m_thread.joinable())
        m_thread = std::jthread([this](std::stop_token quit) { Run(std::move(quit)); });
    m_changed.notify_all();
}

void CReadAheadCache::CancelAhead(std::unique_lock<std::mutex>& lock)
{
    if (m_aheadState == EAhead::Idle)
        return;
    m_aheadCancel.request_stop();
    if (m_aheadState == EAhead::Requested)
        m_aheadState = EAhead::Idle;  // never started
    else
        m_changed.wait(lock, [&] { return m_aheadState == EAhead::Done; });
    m_aheadState = EAhead::Idle;
    m_ahead.length = 0;
    m_callerStop.reset();
}

void CReadAheadCache::Run(std::stop_token quit)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_changed.wait(lock, quit, [&] { return m_aheadState == EAhead::Requested; }))
            return;
        m_aheadState = EAhead::Filling;
        const uint64_t start = m_aheadStart;
        const uint64_t bytes = m_aheadBytes;
        const std::stop_token cancel = m_aheadCancel.get_token();
        lock.unlock();
        FillWindow(m_source, m_ahead, start, bytes, cancel);
        lock.lock();
        m_aheadState = EAhead::Done;
        m_changed.notify_all();
    }
}

void CReadAheadCache::Refine(const SCacheWindow* w, uint64_t offset, uint64_t length, const std::stop_token& stop)
{
    for (SCacheWindow& own : m_windows)
        if (&own == w)
            RefineWindow(m_source, own, offset, length, stop);
}
