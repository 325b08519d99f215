#pragma once
// Thumbnails made on demand for the rows a list shows, in the background. The list asks for
// a row's thumbnail when it draws it; the request asked last is made first, so that the rows
// in view come before the ones scrolled past. A JPEG shows the small picture its EXIF block
// holds when there is one (a few KiB read and decoded), else the picture decoded at reduced
// scale; the other kinds their own decoder's thumbnail. Items are read straight from the
// medium, so that this runs beside the scan's own reads.
//
//   CThumbnailQueue queue(volume, [](const CFSFile* item, SThumbnail made) {
//       /* any worker thread: made.picture is null when no thumbnail could be made */ });
//   queue.Request(item);  // again while it waits: it moves to the front
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

#include "items/FoundItem.h"
#include "preview/ItemPicture.h"

class CDriver;
class CFSFile;

struct SThumbnail {
    std::shared_ptr<const CPicture> picture;  // null: none could be made
    // What the decode told: the picture's own size (not its EXIF thumbnail's), a film's frame
    // size and duration; 0 where it is not known.
    uint32_t width = 0, height = 0;
    double seconds = 0;
};

class CThumbnailQueue {
public:
    using Done = std::function<void(const CFSFile* item, SThumbnail made)>;
    // Requests beyond this many waiting drop the oldest: rows long scrolled past. A list asks
    // again for a row it shows.
    static constexpr size_t kMaxWaiting = 512;

    // `done` is called once for each request made, on a worker thread, unless the queue is
    // destroyed or the request dropped first.
    CThumbnailQueue(CDriver& volume, Done done, unsigned workers = 2);
    // Stops the decodes under way (their reads end early) and waits for the workers.
    ~CThumbnailQueue();
    CThumbnailQueue(const CThumbnailQueue&) = delete;
    CThumbnailQueue& operator=(const CThumbnailQueue&) = delete;

    // Asks for the thumbnail of `item` (its extents are copied now). Does nothing for an item
    // being made or already answered.
    void Request(const CFSFile& item);
    // Forgets the requests still waiting (the list is no longer shown); those being made end.
    void Clear();

    // The thumbnail of one item, made on the calling thread the way the workers make it.
    static SThumbnail Make(CDriver& volume, const SFoundItem& found, EPictureFamily family,
                           std::stop_token stop = {});

private:
    struct SRequest {
        const CFSFile* item = nullptr;
        SFoundItem found;
        EPictureFamily family = EPictureFamily::Jpeg;
    };
    void WorkerLoop(std::stop_token stop);

    CDriver& m_volume;
    Done m_done;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::deque<SRequest> m_waiting;           // the front is made next
    std::vector<const CFSFile*> m_making;     // taken by a worker
    std::unordered_set<const CFSFile*> m_answered;
    std::vector<std::jthread> m_threads;
};
