#include "preview/FoundItemSink.h"

#include <algorithm>

#include "items/DirEntry.h"
#include "items/ReadItem.h"
#include "carve/PictureFormat.h"
#include "preview/Picture.h"
#include "items/Views.h"

unsigned CFoundItemSink::DefaultWorkers()
{
    return std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
}

CFoundItemSink::CFoundItemSink(CDriver& volume, IScanView& view, int& found, unsigned workers)
    : m_volume(volume), m_view(view), m_nFound(found), m_nWorkers(workers), m_nMaxPending(workers + 1)
{
    for (unsigned i = 0; i < workers; ++i)
        m_threads.emplace_back(&CFoundItemSink::WorkerLoop, this);
}

CFoundItemSink::~CFoundItemSink()
{
    Drain();
    {
        std::lock_guard lock(m_mutex);
        m_bQuit = true;
    }
    m_workAvailable.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void CFoundItemSink::Decode(SSlot& slot)
{
    auto picture = std::make_shared<CPicture>();
    if (picture->DecodeJpeg(slot.bytes.data(), slot.length, kCellWidth, kCellHeight)) {
        slot.picture = std::move(picture);
        slot.shown = true;
    }
}

void CFoundItemSink::WorkerLoop()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        SSlot* slot = nullptr;
        m_workAvailable.wait(lock, [&] {
            for (auto& s : m_pending)
                if (!s->taken) {
                    slot = s.get();
                    return true;
                }
            return m_bQuit;
        });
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
    const uint64_t size = item->GetSize();
    if (format != nullptr && format->IsDecodedForDisplay() && size <= kMaxCheckedBytes && !item->m_found.overwritten) {
        // Only what must be decoded is read: films are not.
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
        slot->needsDecode = true;
    } else {
        // Shown by its icon: a kind no decoder of ours reads when its structure is whole (a
        // film, a RAW), a long picture, an entry whose data was written over. Any other find
        // is handed back.
        slot->taken = slot->done = true;
        slot->shown = format == nullptr || format->IsDecodedForDisplay() || item->m_found.overwritten ||
                      item->m_found.wellFormed;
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
            slot->shown = true;  // a whole picture our decoder cannot show: its icon, rated Poor
        if (slot->shown) {
            if (slot->picture)
                item->m_nQuality = item->m_found.complete ? kQualityExcellent : kQualityGood;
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
        Deliver(true);
    }
}
