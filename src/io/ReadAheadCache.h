#pragma once
// The read-ahead cache of one source: a few windows filled by large sequential reads, which
// hand out byte ranges in place. Sectors that cannot be read come out as zeros and are
// remembered per window. Once reads walk forward window after window, the next window is read
// on a thread of the cache's own while the caller walks the current one.
//
// The cache is used from one thread at a time, as the source's other readers are; only the
// window read ahead is ever touched by the read-ahead thread, and it changes hands under a lock.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

class CSectorSource;

// How a window's sector was read: not at all when the medium refused it, or passed over in a
// failing area (zeros until it is asked for alone).
inline constexpr uint8_t kSectorRefused = 1;
inline constexpr uint8_t kSectorSkipped = 2;

// A stretch of the source held in memory.
struct SCacheWindow {
    std::unique_ptr<uint8_t[]> bytes;  // not cleared: every byte is read before it is used
    uint64_t capacity = 0;
    std::vector<uint8_t> badSectors;  // one flag per medium sector of the window, 0 when read
    uint64_t start = 0;
    uint64_t length = 0;
    uint64_t lastUse = 0;
    bool Contains(uint64_t offset, uint64_t len) const
    {
        return length != 0 && offset >= start && offset - start <= length && len <= length - (offset - start);
    }
    // Whether any sector of [offset, offset + len) (inside the window) could not be read or
    // was passed over (AnyBad), or was passed over (AnySkipped).
    bool AnyBad(uint64_t offset, uint64_t len, uint32_t sectorBytes) const;
    bool AnySkipped(uint64_t offset, uint64_t len, uint32_t sectorBytes) const;
    // The window's sectors [first, end) that hold [offset, offset + len) (inside the window).
    std::pair<uint64_t, uint64_t> SectorsOf(uint64_t offset, uint64_t len, uint32_t sectorBytes) const;
};

// Reads `windowBytes` (cut at the source's end) from `offset` moved back to a sector start, in
// pieces with a stop test before each but the first; a piece that fails is read again in
// smaller pieces, and a small one that fails is passed over (the source's Skip) in steps that
// grow while reads go on failing, or read sector by sector on a source that keeps no marks.
// False when nothing was read.
bool FillWindow(CSectorSource& source, SCacheWindow& w, uint64_t offset, uint64_t windowBytes,
                const std::stop_token& stop);
// Asks for the sectors of [offset, offset + len) the window passed over, one at a time, until
// `stop` (what is not asked for stays passed over).
void RefineWindow(CSectorSource& source, SCacheWindow& w, uint64_t offset, uint64_t len,
                  const std::stop_token& stop = {});

class CReadAheadCache {
public:
    explicit CReadAheadCache(CSectorSource& source);
    // Ends a read-ahead under way within one piece and joins its thread.
    ~CReadAheadCache();
    CReadAheadCache(const CReadAheadCache&) = delete;
    CReadAheadCache& operator=(const CReadAheadCache&) = delete;

    // The window holding [offset, offset + length), filled when none does, or null when the
    // range is not on the source or `stop` ended the fill before it. `unitBytes` is the
    // largest range a caller asks for at once (a cluster): every window holds one whole.
    // A window stays valid until the next two fills.
    const SCacheWindow* Find(uint64_t offset, uint64_t length, uint32_t unitBytes, const std::stop_token& stop);
    // Reads the sectors of [offset, offset + length) inside `w` (one that Find gave) that
    // were passed over in a failing area.
    void Refine(const SCacheWindow* w, uint64_t offset, uint64_t length, const std::stop_token& stop);

private:
    enum class EAhead { Idle, Requested, Filling, Done };
    uint64_t WindowBytes(uint32_t unitBytes) const;
    static void Reserve(SCacheWindow& w, uint64_t bytes);
    // Moves the window read ahead into `slot` when it holds the range, waiting for it as
    // long as `stop` allows; false when it does not hold the range.
    bool TakeAhead(SCacheWindow& slot, uint64_t offset, uint64_t length, const std::stop_token& stop);
    // Starts reading the window that follows `after` (overlapping it by one unit, so that a
    // unit across its end is whole in the next one).
    void ReadAheadAfter(const SCacheWindow& after, uint32_t unitBytes, const std::stop_token& stop);
    // Ends a read-ahead under way (within one piece) and waits for it.
    void CancelAhead(std::unique_lock<std::mutex>& lock);
    void Run(std::stop_token quit);

    CSectorSource& m_source;
    uint32_t m_nSectorBytes;
    SCacheWindow m_windows[2];
    uint64_t m_useClock = 0;

    std::mutex m_mutex;
    std::condition_variable_any m_changed;
    EAhead m_aheadState = EAhead::Idle;  // under m_mutex
    uint64_t m_aheadStart = 0;           // the range asked for, under m_mutex
    uint64_t m_aheadBytes = 0;
    std::stop_source m_aheadCancel;
    SCacheWindow m_ahead;  // the read-ahead thread's while Requested or Filling
    // The caller's stop request ends the read-ahead it started too.
    struct SCancel {
        std::stop_source source;
        void operator()() { source.request_stop(); }
    };
    std::optional<std::stop_callback<SCancel>> m_callerStop;
    std::jthread m_thread;  // last: joined before the rest goes
};
