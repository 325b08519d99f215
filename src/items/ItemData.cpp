// Copying an item's bytes off the volume: 1 MiB at a time by its extents, through the
// volume's read-ahead cache.
#include <algorithm>
#include <vector>

#include "items/DirEntry.h"
#include "items/OutputFile.h"
#include "items/ReadItem.h"
#include "items/Views.h"

namespace {
constexpr uint32_t kChunkBytes = 1u << 20;
}

// Complete comes only after the last byte is written; a stop or a failed write leaves the earlier
// bytes in `out`.
ECopyResult CFSFile::WriteData(CDriver& volume, COutputFile& out, ISaveView* view, bool& damaged,
                               std::stop_token stop)
{
    const uint64_t size = m_found.length;
    if (view != nullptr) {
        if (stop.stop_requested())
            return ECopyResult::Stopped;
        view->SetItemRange(size);
        view->SetItemPos(0);
    }
    // At least one byte, so an empty item still gets a buffer; a 2.5 MiB item gets 1 MiB and goes
    // out as 1, 1 and 0.5 MiB.
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(size, 1), kChunkBytes)));
    for (uint64_t done = 0; done < size;) {
        if (stop.stop_requested())
            return ECopyResult::Stopped;
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, size - done));
        // Stop is asked again after the read, because a read it cut short may have left zeros that
        // must not be written as data.
        if (!ReadItem(volume, m_found, done, buffer.data(), n, damaged, stop) || stop.stop_requested())
            return ECopyResult::Stopped;
        if (!out.Write(buffer.data(), n))
            return ECopyResult::OutputFailed;
        done += n;
        if (view != nullptr)
            view->SetItemPos(done);
    }
    if (view != nullptr)
        view->StepSaveProgress();
    return ECopyResult::Complete;
}
