// Saving one found item into the destination folder.
#include <cerrno>
#include <sys/stat.h>

#include "items/DirEntry.h"
#include "items/OutputFile.h"
#include "items/Views.h"

ESaveOutcome CFSFile::SaveToFolder(CDriver& volume, const std::string& folder, ISaveView& view, bool& yesToAll,
                                   std::stop_token stop)
{
    if (stop.stop_requested())
        return ESaveOutcome::Stopped;  // nothing is looked up, created or asked after a stop
    const std::string path = folder + m_strName;
    if (!yesToAll) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) {
            const std::string message = "This folder already contains a file called '" + m_strName +
                                        "' \nWould you like to replace the existing file?";
            switch (view.AskReplace(message)) {
            case EReplaceAnswer::No: return ESaveOutcome::KeptExisting;
            case EReplaceAnswer::YesToAll: yesToAll = true; break;
            case EReplaceAnswer::Yes: break;
            }
        }
    }
    CDiskFile file;
    if (!file.Create(path)) {
        view.ShowFileError(file.ErrorText());
        return ESaveOutcome::Failed;
    }
    bool damaged = false;
    const ECopyResult result = WriteData(volume, file, &view, damaged, stop);
    if (result == ECopyResult::OutputFailed || !file.Close()) {
        view.ShowFileError(file.ErrorText());
        return ESaveOutcome::Failed;
    }
    if (result == ECopyResult::Stopped)
        return ESaveOutcome::Stopped;  // the file keeps what was written so far
    return damaged ? ESaveOutcome::WrittenDamaged : ESaveOutcome::Written;
}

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

SSaveCounts SaveItems(CDriver& volume, const std::vector<CFSFile*>& items, const std::string& folder,
                      ISaveView& view, std::stop_token stop)
{
    SSaveCounts counts;
    bool yesToAll = false;
    for (CFSFile* item : items) {
        if (stop.stop_requested())
            break;  // no file is created for the items after a stop
        ++counts.handled;
        view.ItemStarted(*item);
        const ESaveOutcome outcome = item->SaveToFolder(volume, folder, view, yesToAll, stop);
        counts.Count(outcome);
        view.ItemEnded(*item, outcome);
    }
    return counts;
}
