// Copying an item's bytes off the volume: whole runs of sectors per read, through the
// driver's read-ahead cache.
#include <algorithm>
#include <vector>

#include "items/DirEntry.h"
#include "items/OutputFile.h"
#include "jobs/JobRunner.h"
#include "items/Views.h"
#include "fs/FSDriver.h"

namespace {
constexpr uint32_t kChunkBytes = 1u << 20;
}

ECopyResult CFSFile::WriteData(COutputFile& out, ISaveView* view, bool& damaged)
{
    const uint64_t size = GetSize();
    if (view != nullptr) {
        if (IsStopRequested())
            return ECopyResult::Stopped;
        view->SetItemRange(size);
        view->SetItemPos(0);
    }
    uint64_t offset = m_pOwner->ClusterOffset(m_nFirstCluster);
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(std::max<uint64_t>(size, 1), kChunkBytes)));
    for (uint64_t done = 0; done < size;) {
        if (view != nullptr && IsStopRequested())
            return ECopyResult::Stopped;
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(kChunkBytes, size - done));
        if (offset == kNoSector || !m_pOwner->ReadVolume(offset + done, buffer.data(), n, damaged)) {
            std::fill_n(buffer.begin(), n, 0);  // past the volume's end: nothing there to copy
            damaged = true;
        }
        if (view != nullptr && IsStopRequested())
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
