#pragma once
// Every item the carving files passes through here on its way to the result list. Each kind
// a decoder of ours reads is decoded for its 100 x 90 thumbnail: a JPEG, PNG or HEIF picture
// from its bytes in memory, a camera RAW's preview or a film's first frame through reads of
// just the parts they need. An item is listed when it decodes, or by its icon when its
// structure is that of a whole file (a RAW without a preview, a film whose frame our decoders
// cannot show, a 12-bit JPEG), or when it is a kind no decoder of ours reads. Any other find
// is not a picture: it is handed back, so that the scan looks at its clusters again.
// Decoding runs on worker threads while the scan goes on; rows still reach the view in the
// order found, on the scan thread, and the found count ends equal to the rows shown.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "items/FoundItem.h"
#include "preview/ItemPicture.h"

class CDriver;
class CFSFile;
class CPicture;
class IScanView;

class CFoundItemSink {
public:
    static constexpr uint32_t kCellWidth = 100;
    static constexpr uint32_t kCellHeight = 90;
    // A picture decoded from memory that is longer than this is listed without its decode
    // check rather than held in memory.
    static constexpr uint64_t kMaxCheckedBytes = 64ull << 20;

    // Items are read from `volume`: pictures on the calling thread through its cache, RAWs and
    // films by the workers straight from the medium. `workers` 0 decodes on the calling
    // thread too. `stop` ends the reads of a decode early (the item is then judged by its
    // structure alone). Without `thumbnails`, a picture whose structure proves it whole (it
    // ends where its format says, with a sound header) is listed without being read or
    // decoded, rated "Excellent"; films and RAWs are still read in part for what they tell
    // (frame size, duration) unless `facts` is false too: then a whole one is listed by its
    // structure alike, and what it tells is read when its row is shown.
    CFoundItemSink(CDriver& volume, IScanView& view, int& found, unsigned workers = DefaultWorkers(),
                   std::stop_token stop = {}, bool thumbnails = true, bool facts = true);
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
        EPictureFamily family = EPictureFamily::Jpeg;
        SFoundItem found;  // a copy the workers read by, for RAWs and films
        std::vector<uint8_t> bytes;
        uint64_t length = 0;
        bool needsDecode = false;
        bool taken = false;
        bool done = false;
        bool shown = false;
        bool provenWhole = false;  // listed by its structure, undecoded
        std::shared_ptr<const CPicture> picture;
        uint32_t width = 0, height = 0;
        double seconds = 0;
    };
    void WorkerLoop();
    void Decode(SSlot& slot);
    // Delivers finished slots at the front; with `wait`, waits until the front is finished.
    void Deliver(bool wait);

    CDriver& m_volume;
    IScanView& m_view;
    int& m_nFound;
    unsigned m_nWorkers;
    size_t m_nMaxPending;
    std::stop_token m_stop;
    bool m_bThumbnails;
    bool m_bFacts;
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_slotDone;
    std::deque<std::unique_ptr<SSlot>> m_pending;
    std::vector<std::vector<uint8_t>> m_freeBuffers;
    std::vector<CFSFile*> m_rejected;
    bool m_bQuit = false;
    std::vector<std::thread> m_threads;
};
