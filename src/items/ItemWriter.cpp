// Saving one found item into the destination folder.
#include <cerrno>
#include <sys/stat.h>

#include "items/DirEntry.h"
#include "items/OutputFile.h"
#include "jobs/JobRunner.h"
#include "items/Views.h"

ESaveOutcome CFSFile::SaveToFolder(const std::string& folder, ISaveView& view, bool& yesToAll)
{
    if (IsStopRequested())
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
    const ECopyResult result = WriteData(file, &view, damaged);
    if (result == ECopyResult::OutputFailed || !file.Close()) {
        view.ShowFileError(file.ErrorText());
        return ESaveOutcome::Failed;
    }
    if (result == ECopyResult::Stopped)
        return ESaveOutcome::Stopped;  // the file keeps what was written so far
    return damaged ? ESaveOutcome::WrittenDamaged : ESaveOutcome::Written;
}
