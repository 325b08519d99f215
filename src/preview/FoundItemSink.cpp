#include "preview/FoundItemSink.h"

#include <algorithm>

#include "items/DirEntry.h"
#include "items/ReadItem.h"
#include "carve/PictureFormat.h"
#include "preview/ItemSource.h"
#include "preview/Picture.h"
#include "items/Views.h"
#include "fs/Driver.h"
#include "io/SectorSource.h"

unsigned CFoundItemSink::DefaultWorkers()
{
    // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into one
    // worker.
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

CFoundItemSink::CFoundItemSink(CDriver& volume, IScanView& view, int& found, unsigned workers, std::stop_token stop,
                               bool thumbnails, bool facts)
    : m_volume(volume), m_view(view), m_nFound(found), m_nWorkers(workers), m_nMaxPending(workers + 1),
      m_stop(std::move(stop)), m_bThumbnails(thumbnails), m_bFacts(facts)
{
    for (unsigned i = 0; i < workers; ++i)
        m_threads.emplace_back(&CFoundItemSink::WorkerLoop, this);
}

CFoundItemSink::~CFoundItemSink()
{
    // Drained while the workers still run, since they must finish the slots it waits for. This
    // still calls the view, so the view, volume and count must outlive the sink.
    Drain();
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so that a worker between testing its condition and falling asleep
        // cannot miss the wake-up.
        m_bQuit = true;
    }
    m_workAvailable.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void CFoundItemSink::Decode(SSlot& slot)
{
    auto picture = std::make_shared<CPicture>();
    const SPictureTarget cell{kCellWidth, kCellHeight};
    bool decoded = false;
    if (DecodesFromMemory(slot.family)) {
        decoded = DecodeItemPicture(slot.family, slot.bytes.data(), slot.length, cell, *picture);
    } else {
        SFilmInfo film;
        decoded = DecodeItemPicture(slot.family, DirectItemSource(m_volume, slot.found, m_stop), cell, *picture,
                                    &film);
        // Copied before the result is tested: a film without a decodable frame still passes on the
        // size and duration its headers gave.
        slot.width = film.width;
        slot.height = film.height;
        slot.seconds = film.durationSeconds;
    }
    if (!decoded)
        return;
    if (slot.family != EPictureFamily::Film && slot.family != EPictureFamily::Raw) {
        slot.width = picture->Width();  // a RAW's preview is not the size of its picture
        slot.height = picture->Height();
    }
    slot.picture = std::move(picture);
    slot.shown = true;
}

void CFoundItemSink::WorkerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        SSlot* slot = nullptr;
        m_workAvailable.wait(lock, [&] {
            for (auto& s : m_pending)
                if (!s->taken) {
                    // The oldest untaken slot is picked first. The pointer stays valid after
                    // unlocking because the queue owns slots through unique_ptr and Deliver
                    // removes only finished ones.
                    slot = s.get();
                    return true;
                }
            return m_bQuit;
        });
        // Reached only on quitting with no untaken slot left, so queued work is never abandoned.
        if (slot == nullptr)
            return;
        slot->taken = true;
        lock.unlock();
        Decode(*slot);
        lock.lock();
        slot->done = true;
        m_slotDone.notify_all();
    }
}

void CFoundItemSink::AddFoundItem(CFSFile* item)
{
    auto slot = std::make_unique<SSlot>();
    slot->item = item;
    item->m_nQuality = kQualityPoor;
    const CPictureFormat* format = item->m_found.format;
    EPictureFamily family = EPictureFamily::Jpeg;
    const bool decodable = format != nullptr && FindPictureFamily(format->Type(), family);
    const uint64_t size = item->GetSize();
    const bool fromMemory = decodable && DecodesFromMemory(family);
    // No data to decode: written over, or past the end of a short image.
    const bool noData = item->m_found.overwritten || item->m_found.pastEnd;
    const bool provenWhole = item->m_found.complete && item->m_found.wellFormed && !noData;
    if (!m_bThumbnails && decodable && (fromMemory || !m_bFacts) && provenWhole) {
        slot->taken = slot->done = true;
        slot->shown = slot->provenWhole = true;
    } else if (decodable && !noData && (!fromMemory || size <= kMaxCheckedBytes)) {
        slot->family = family;
        slot->needsDecode = true;
        if (fromMemory) {
            // Read here, through the cache the scan has just filled.
            {
                std::lock_guard lock(m_mutex);
                if (!m_freeBuffers.empty()) {
                    slot->bytes = std::move(m_freeBuffers.back());
                    m_freeBuffers.pop_back();
                }
            }
            slot->bytes.resize(std::max<uint64_t>(size, 1));
            bool damaged = false;  // what could not be read stays zero; the decoder judges the rest
            ReadItem(m_volume, item->m_found, 0, slot->bytes.data(), static_cast<uint32_t>(size), damaged);
            slot->length = size;
        } else {
            slot->found = item->m_found;  // a RAW or a film: the decoder reads only what it needs
        }
    } else {
        // Shown by its icon: a kind no decoder of ours reads, a picture too long to hold, an
        // entry whose data was written over. Any other find is handed back.
        slot->taken = slot->done = true;
        slot->shown = format == nullptr || format->IsDecodedForDisplay() || noData || item->m_found.wellFormed;
    }

    if (slot->needsDecode && m_nWorkers == 0) {
        Decode(*slot);
        slot->taken = slot->done = true;
    }
    {
        std::lock_guard lock(m_mutex);
        m_pending.push_back(std::move(slot));
    }
    m_workAvailable.notify_one();
    Deliver(false);
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            if (m_pending.size() < m_nMaxPending)
                break;
        }
        Deliver(true);
    }
}

void CFoundItemSink::Deliver(bool wait)
{
    for (;;) {
        std::unique_ptr<SSlot> slot;
        {
            std::unique_lock lock(m_mutex);
            if (m_pending.empty())
                return;
            if (!m_pending.front()->done) {
                if (!wait)
                    return;
                m_slotDone.wait(lock, [&] { return m_pending.front()->done; });
            }
            slot = std::move(m_pending.front());
            m_pending.pop_front();
            if (slot->bytes.capacity() > 0 && m_freeBuffers.size() < m_nMaxPending)
                m_freeBuffers.push_back(std::move(slot->bytes));
        }
        wait = false;
        CFSFile* item = slot->item;
        if (slot->needsDecode && !slot->picture && item->m_found.wellFormed)
            slot->shown = true;  // a whole file our decoders cannot show: its icon, rated Poor
        if (slot->shown) {
            if (slot->picture)
                item->m_nQuality = item->m_found.complete ? kQualityExcellent : kQualityGood;
            else if (slot->provenWhole)
                item->m_nQuality = kQualityExcellent;
            item->m_nPixelWidth = slot->width;
            item->m_nPixelHeight = slot->height;
            item->m_dDurationSeconds = slot->seconds;
            // What the medium refused while the scan read it is known by now; what it passed
            // over in a failing area is asked for now, as it is this picture's.
            for (const SExtent& e : item->m_found.extents)
                if (m_volume.Unreadable(e.offset, e.length, m_stop)) {
                    item->m_found.unreadable = true;
                    break;
                }
            m_view.AddFoundRow(item, slot->picture);
        } else {
            --m_nFound;  // filed, but data that is not a picture is not listed
            m_rejected.push_back(item);
        }
    }
}

void CFoundItemSink::Poll() { Deliver(false); }

std::vector<CFSFile*> CFoundItemSink::TakeRejected()
{
    std::vector<CFSFile*> rejected;
    // Swapping leaves the member empty, so an item is returned once. Items still pending are not
    // included until they are delivered.
    rejected.swap(m_rejected);
    return rejected;
}

void CFoundItemSink::Drain()
{
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_pending.empty())
                return;
        }
        // Removes at least the front slot each time, so the loop ends.
        Deliver(true);
    }
}
