#pragma once
// Every item the carving files passes through here on its way to the result list: a "JPG"
// is read and decoded (at the small scale its 100 x 90 thumbnail needs) and shown when it
// decodes, or by its icon when it is shaped like a whole picture that no decoder of ours
// can show; a film, a camera RAW or another kind no decoder of ours reads is shown by its icon
// without being read, when its structure is whole. An item that is not shown is
// handed back, so that the scan looks at its clusters again. Decoding runs on worker
// threads while the scan goes on; rows still reach the view in the order found, on the
// scan thread, and the found count ends equal to the rows shown.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CDriver;
class CFSFile;
class CPicture;
class IScanView;

class CFoundItemSink {
public:
    static constexpr uint32_t kCellWidth = 100;
    static constexpr uint32_t kCellHeight = 90;
    // A "JPG" longer than this is listed without its decode check rather than held in memory.
    static constexpr uint64_t kMaxCheckedBytes = 64ull << 20;

    // Items are read from `volume`, on the calling thread; `workers` 0 decodes there too.
    CFoundItemSink(CDriver& volume, IScanView& view, int& found, unsigned workers = DefaultWorkers());
    ~CFoundItemSink();
    CFoundItemSink(const CFoundItemSink&) = delete;
    CFoundItemSink& operator=(const CFoundItemSink&) = delete;

    void AddFoundItem(CFSFile* item);
    // Shows every finished item that is next in line, without waiting.
    void Poll();
    // Waits for every pending item and shows it.
    void Drain();
    // The items delivered since the last call that were not shown, in the order found.
    std::vector<CFSFile*> TakeRejected();

    static unsigned DefaultWorkers();

private:
    struct SSlot {
        CFSFile* item = nullptr;
        std::vector<uint8_t> bytes;
        uint64_t length = 0;
        bool needsDecode = false;
        bool taken = false;
        bool done = false;
        bool shown = false;
        std::shared_ptr<const CPicture> picture;
    };
    void WorkerLoop();
    static void Decode(SSlot& slot);
    // Delivers finished slots at the front; with `wait`, waits until the front is finished.
    void Deliver(bool wait);

    CDriver& m_volume;
    IScanView& m_view;
    int& m_nFound;
    unsigned m_nWorkers;
    size_t m_nMaxPending;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_slotDone;
    std::deque<std::unique_ptr<SSlot>> m_pending;
    std::vector<std::vector<uint8_t>> m_freeBuffers;
    std::vector<CFSFile*> m_rejected;
    bool m_bQuit = false;
    std::vector<std::thread> m_threads;
};
