/*
 * Makes small pictures of found items on background threads and hands each to a callback. Request
 * puts an item at the front of a waiting list, WorkerLoop takes from that front, and Make reads
 * and decodes with the lock released. One mutex guards the waiting, making and answered
 * collections, which an item passes through in that order, so a repeated request does not decode
 * it again. The callback runs on the workers, or on the caller's thread when Request finds nothing
 * to decode, so it must bear concurrent calls.
 */
#include "preview/ThumbnailQueue.h"

#include <algorithm>
#include <system_error>

#include "items/DirEntry.h"
#include "items/ReadItem.h"
#include "carve/PictureFormat.h"
#include "preview/JpegHead.h"
#include "preview/FoundItemSink.h"
#include "preview/ItemSource.h"

namespace {
const SPictureTarget kCell{CFoundItemSink::kCellWidth, CFoundItemSink::kCellHeight};

// `length` must fit in 32 bits, since the cast below would cut it. Damage is not passed on to the
// caller.
bool ReadStart(CDriver& volume, const SFoundItem& found, std::vector<uint8_t>& bytes, uint64_t length,
               std::stop_token stop)
{
    bytes.resize(static_cast<size_t>(length));
    bool damaged = false;  // zeros where unreadable: the decoder judges what it gets
    return ReadItemDirect(volume, found, 0, bytes.data(), static_cast<uint32_t>(length), damaged, stop);
}
}  // namespace

// A result with a null `picture` means no thumbnail: a failed read, a failed decode and an item
// over the size limit all end that way.
SThumbnail CThumbnailQueue::Make(CDriver& volume, const SFoundItem& found, EPictureFamily family,
                                 std::stop_token stop)
{
    SThumbnail made;
    auto picture = std::make_shared<CPicture>();
    bool decoded = false;
    if (!DecodesFromMemory(family)) {
        SFilmInfo film;
        decoded = DecodeItemPicture(family, DirectItemSource(volume, found, stop), kCell, *picture, &film);
        made.width = film.width;  // a RAW's preview is not the size of its picture: none told
        made.height = film.height;
        made.seconds = film.durationSeconds;
    } else if (found.length > 0 && found.length <= CFoundItemSink::kMaxCheckedBytes) {
        std::vector<uint8_t> bytes;
        if (family == EPictureFamily::Jpeg) {
            // The EXIF block lies within the picture's start: its small JPEG, when there is one.
            const uint64_t head = std::min<uint64_t>(found.length, kExifSearchBytes);
            SByteRange exif;
            if (!ReadStart(volume, found, bytes, head, stop))
                return made;
            if (FindExifThumbnail(bytes.data(), head, exif) &&
                picture->DecodeJpeg(bytes.data() + exif.offset, exif.length, kCell.width, kCell.height)) {
                // `picture` now holds the small EXIF image, so its own width and height would be
                // the wrong ones to report.
                FindJpegFrameSize(bytes.data(), head, made.width, made.height);
                made.picture = std::move(picture);
                return made;
            }
        }
        // A JPEG no longer than kExifSearchBytes is already whole in `bytes` and is not read
        // twice; other families arrive here with `bytes` empty.
        if (bytes.size() != found.length && !ReadStart(volume, found, bytes, found.length, stop))
            return made;
        decoded = DecodeItemPicture(family, bytes.data(), bytes.size(), kCell, *picture);
        if (decoded) {
            made.width = picture->Width();
            made.height = picture->Height();
        }
    }
    if (decoded)
        made.picture = std::move(picture);
    return made;
}

CThumbnailQueue::CThumbnailQueue(CDriver& volume, Done done, unsigned workers)
    : m_volume(volume), m_done(std::move(done))
{
    try {
        // A thread may enter WorkerLoop before this constructor ends, so the members the loop uses
        // must be initialised by now. Zero workers still gives one.
        for (unsigned i = 0; i < std::max(workers, 1u); ++i)
            m_threads.emplace_back([this](std::stop_token stop) { WorkerLoop(stop); });
    } catch (const std::system_error&) {
        // No more threads to be had: those started serve; with none, rows keep their icons.
    }
}

// Items being made are still finished and answered; those dropped here get no answer and can be
// requested again.
void CThumbnailQueue::Clear()
{
    std::lock_guard lock(m_mutex);
    m_waiting.clear();
}

CThumbnailQueue::~CThumbnailQueue()
{
    // All are told to stop before any is joined, so they wind down together.
    for (std::jthread& thread : m_threads)
        thread.request_stop();
    m_wake.notify_all();
    m_threads.clear();  // joins
}

void CThumbnailQueue::Request(const CFSFile& item)
{
    EPictureFamily family = EPictureFamily::Jpeg;
    const CPictureFormat* format = item.m_found.format;
    {
        std::lock_guard lock(m_mutex);
        if (m_answered.count(&item) != 0 || std::find(m_making.begin(), m_making.end(), &item) != m_making.end())
            return;
        const auto waiting =
            std::find_if(m_waiting.begin(), m_waiting.end(), [&](const SRequest& r) { return r.item == &item; });
        if (waiting != m_waiting.end()) {
            // With A, B, C waiting, a request for C leaves C, A, B.
            std::rotate(m_waiting.begin(), waiting, waiting + 1);  // to the front
            return;
        }
        if (format == nullptr || !FindPictureFamily(format->Type(), family)) {
            family = EPictureFamily::Jpeg;  // nothing to decode: answered below as no thumbnail
            format = nullptr;
        } else {
            m_waiting.push_front({&item, item.m_found, family});
            // Drops the item asked for longest ago, without an answer; a later request queues it
            // anew.
            if (m_waiting.size() > kMaxWaiting)
                m_waiting.pop_back();
        }
    }
    if (format == nullptr) {
        // Called after the lock is released, so the callback may itself call Request or Clear.
        m_done(&item, {});
        return;
    }
    m_wake.notify_one();
}

void CThumbnailQueue::WorkerLoop(std::stop_token stop)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // False only when a stop is requested and nothing waits: requests left at a stop are still
        // taken, but go unanswered.
        if (!m_wake.wait(lock, stop, [&] { return !m_waiting.empty(); }))
            return;  // stopped
        SRequest request = std::move(m_waiting.front());
        m_waiting.pop_front();
        m_making.push_back(request.item);
        lock.unlock();
        SThumbnail made = Make(m_volume, request.found, request.family, stop);
        // A stopped read proves nothing about the item: no answer at all.
        const bool answered = !stop.stop_requested();
        if (answered)
            m_done(request.item, std::move(made));
        lock.lock();
        // Leaving m_making and entering m_answered happen under one lock, so Request never sees a
        // delivered item in neither.
        m_making.erase(std::find(m_making.begin(), m_making.end(), request.item));
        if (answered)
            m_answered.insert(request.item);  // its row may still ask until the answer lands
    }
}
