// Saving one found item into the destination folder.
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#include <deque>
#include <utility>

#include "items/DirEntry.h"
#include "items/OutputFile.h"
#include "items/SyncBehind.h"
#include "items/SaveNames.h"
#include "items/Views.h"
#include "fs/Driver.h"
#include "io/SectorSource.h"

namespace {
// Makes the folders of `relative` (up to its last '/') below `folder`; false with `error` set.
bool MakeFolders(const std::string& folder, const std::string& relative, std::string& error)
{
    // Each '/' ends one folder, made from the top down: "a/b/c.jpg" makes "a", then "a/b". A path
    // without '/' makes none. `folder` is joined as it stands, so it must already end with '/'.
    for (size_t slash = relative.find('/'); slash != std::string::npos; slash = relative.find('/', slash + 1)) {
        const std::string path = folder + relative.substr(0, slash);
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
            error = "Cannot create the folder " + path + ": " + std::strerror(errno);
            return false;
        }
        struct stat st {};
        // EEXIST also comes back for a plain file or a link. lstat does not follow links, so a
        // link to a folder is refused too and nothing is written through it.
        if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            error = "Cannot create the folder " + path + ": a file of that name is in the way";
            return false;
        }
    }
    return true;
}
}  // namespace

// Saves under the item's own name, made safe, directly in `folder`; no folders are made, as a safe
// name holds no '/'.
ESaveOutcome CFSFile::SaveToFolder(CDriver& volume, const std::string& folder, ISaveView& view, bool& yesToAll,
                                   std::stop_token stop)
{
    return SaveToFolder(volume, folder, SafeFileName(m_strName), view, yesToAll, stop);
}

// Syncs and closes before returning, so a file that was written but fails to reach the disk turns
// into Failed. `file` stays null when nothing was created or the write failed.
ESaveOutcome CFSFile::SaveToFolder(CDriver& volume, const std::string& folder, const std::string& relative,
                                   ISaveView& view, bool& yesToAll, std::stop_token stop)
{
    std::unique_ptr<CDiskFile> file;
    const ESaveOutcome outcome = WriteToFolder(volume, folder, relative, view, yesToAll, stop, file);
    if (file && !file->Close()) {
        view.ShowFileError(file->ErrorText());
        return ESaveOutcome::Failed;
    }
    return outcome;
}

ESaveOutcome CFSFile::WriteToFolder(CDriver& volume, const std::string& folder, const std::string& relative,
                                    ISaveView& view, bool& yesToAll, std::stop_token stop,
                                    std::unique_ptr<CDiskFile>& written)
{
    written.reset();
    if (stop.stop_requested())
        return ESaveOutcome::Stopped;  // nothing is looked up, created or asked after a stop
    std::string error;
    if (!MakeFolders(folder, relative, error)) {
        view.ShowFileError(error);
        return ESaveOutcome::Failed;
    }
    const std::string path = folder + relative;
    if (!yesToAll) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            const std::string message = "This folder already contains a file called '" + relative +
                                        "' \nWould you like to replace the existing file?";
            switch (view.AskReplace(message)) {
            case EReplaceAnswer::No:
            case EReplaceAnswer::NoToAll: return ESaveOutcome::KeptExisting;
            case EReplaceAnswer::YesToAll: yesToAll = true; break;
            case EReplaceAnswer::Yes: break;
            }
        }
    }
    auto file = std::make_unique<CDiskFile>();
    if (!file->Create(path)) {
        view.ShowFileError(file->ErrorText());
        return ESaveOutcome::Failed;
    }
    bool damaged = false;
    const ECopyResult result = WriteData(volume, *file, &view, damaged, stop);
    if (result == ECopyResult::Complete && m_bFileTimes)
        file->SetTimes(m_tModified);  // a file whose times cannot be set is still the picture
    if (result == ECopyResult::OutputFailed) {
        const std::string writeError = file->ErrorText();
        file.reset();  // closed without a sync: it failed already, and a full disk may hold one
        view.ShowFileError(writeError);
        return ESaveOutcome::Failed;
    }
    written = std::move(file);
    if (result == ECopyResult::Stopped)
        return ESaveOutcome::Stopped;  // the file keeps what was written so far
    return damaged ? ESaveOutcome::WrittenDamaged : ESaveOutcome::Written;
}

// A damaged file counts as both damaged and written: three whole files and one damaged give
// written 4, damaged 1. A stopped item adds to none of these, though SaveItems has counted it as
// handled.
void SSaveCounts::Count(ESaveOutcome outcome)
{
    switch (outcome) {
    case ESaveOutcome::WrittenDamaged: ++damaged; [[fallthrough]];
    case ESaveOutcome::Written: ++written; break;
    case ESaveOutcome::KeptExisting: ++kept; break;
    case ESaveOutcome::Failed: ++failed; break;
    case ESaveOutcome::Stopped: break;
    }
}

namespace {
// Passes everything on to the front end but a file error, which is kept for the end of its
// item: that end is told later, once the file is synced.
class CHeldErrorView : public ISaveView {
public:
    CHeldErrorView(ISaveView& view, bool& noToAll) : m_view(view), m_noToAll(noToAll) {}
    void SetItemRange(uint64_t size) override { m_view.SetItemRange(size); }
    void SetItemPos(uint64_t pos) override { m_view.SetItemPos(pos); }
    void StepSaveProgress() override { m_view.StepSaveProgress(); }
    // Once the user said No to All, every file that exists already is kept without a question.
    EReplaceAnswer AskReplace(const std::string& message) override
    {
        if (m_noToAll)
            return EReplaceAnswer::No;
        const EReplaceAnswer answer = m_view.AskReplace(message);
        m_noToAll = answer == EReplaceAnswer::NoToAll;
        return answer;
    }
    void ShowFileError(const std::string& message) override { m_error = message; }
    std::string TakeError() { return std::exchange(m_error, {}); }

private:
    ISaveView& m_view;
    bool& m_noToAll;
    std::string m_error;
};

struct SWritten {
    CFSFile* item;
    ESaveOutcome outcome;
    std::string error;
    SSavedFile saved;
};
}  // namespace

SSaveCounts SaveItems(CDriver& volume, const std::vector<CFSFile*>& items, const std::string& folder,
                      ISaveView& view, std::stop_token stop, SSaveOptions options)
{
    SSaveCounts counts;
    bool yesToAll = false;
    bool noToAll = false;
    CSaveNames names(options.keepFolders);
    std::deque<SWritten> syncing;  // in the order written, as `behind` closes them
    CSyncBehind behind;
    const auto tellClosed = [&](bool all) {
        for (CSyncBehind::SClosed& closed : behind.Take(all)) {
            SWritten written = std::move(syncing.front());
            syncing.pop_front();
            if (!closed.closed) {
                written.outcome = ESaveOutcome::Failed;
                written.error = std::move(closed.error);
            }
            if (!written.error.empty())
                view.ShowFileError(written.error);
            if (written.outcome == ESaveOutcome::Written || written.outcome == ESaveOutcome::WrittenDamaged) {
                written.saved.damaged = written.outcome == ESaveOutcome::WrittenDamaged;
                view.ItemSaved(*written.item, written.saved);
            }
            counts.Count(written.outcome);
            view.ItemEnded(*written.item, written.outcome);
        }
    };
    for (CFSFile* item : items) {
        view.BetweenItems();
        if (stop.stop_requested() || (volume.Source() != nullptr && volume.Source()->Vanished()))
            break;  // no file is created for the items after a stop, or once the card is gone
        ++counts.handled;
        view.ItemStarted(*item);
        CHeldErrorView held(view, noToAll);
        std::unique_ptr<CDiskFile> file;
        const std::string relative = names.PathFor(*item);
        const ESaveOutcome outcome = item->WriteToFolder(volume, folder, relative, held, yesToAll, stop, file);
        SSavedFile saved;
        if (file) {
            saved.relativePath = relative;
            saved.hashes = file->TakeHashes();
        }
        syncing.push_back({item, outcome, held.TakeError(), std::move(saved)});
        behind.Add(std::move(file));
        tellClosed(false);
    }
    tellClosed(true);
    return counts;
}
