#pragma once
// The names saved files get. Names come from the scanned volume and may be hostile: every
// folder and file name is made safe to use as one name in the destination (no '/', no
// control characters, never "." or ".."), and two items of one save run never get the same
// file: the second gets " (2)" before its extension, and so on.
#include <map>
#include <set>
#include <vector>
#include <string>

class CFSFile;

// `name` made usable as a single file name.
std::string SafeFileName(const std::string& name);

class CSaveNames {
public:
    explicit CSaveNames(bool keepFolders) : m_bKeepFolders(keepFolders) {}
    // The path below the destination folder for `item`: its folders below the volume's root
    // when folders are kept, then its name, unique in this run.
    std::string PathFor(const CFSFile& item);

private:
    // The folder path (ending with '/') that `names` (top down) come to, made unique against
    // the files of this run.
    std::string FolderPath(const std::vector<std::string>& names);

    bool m_bKeepFolders;
    // Lower case: destinations may not tell case apart.
    std::set<std::string> m_taken;                  // files written
    std::map<std::string, std::string> m_folders;   // a folder's path as asked -> as made
};
