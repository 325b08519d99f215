#include "items/SaveNames.h"

#include <cctype>
#include <vector>

#include "items/DirEntry.h"

namespace {
// A file name's bytes, at most; a longer one is cut, keeping its extension.
constexpr size_t kMaxNameBytes = 200;

std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Cuts `text` to at most `bytes` bytes without splitting a UTF-8 sequence.
std::string CutUtf8(const std::string& text, size_t bytes)
{
    if (text.size() <= bytes)
        return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

std::string WithNumber(const std::string& name, int number)
{
    const size_t dot = name.rfind('.');
    const std::string suffix = " (" + std::to_string(number) + ")";
    if (dot == std::string::npos || dot == 0)
        return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}
}  // namespace

std::string SafeFileName(const std::string& name)
{
    std::string safe;
    for (char c : name) {
        const auto u = static_cast<unsigned char>(c);
        safe += (c == '/' || c == '\\' || u < 0x20 || u == 0x7F) ? '_' : c;
    }
    if (safe.empty() || safe == "." || safe == "..")
        return "_";
    if (safe.size() > kMaxNameBytes) {
        const size_t dot = safe.rfind('.');
        const std::string extension = dot != std::string::npos && safe.size() - dot <= 16 ? safe.substr(dot) : "";
        safe = CutUtf8(safe, kMaxNameBytes - extension.size()) + extension;
    }
    return safe;
}

std::string CSaveNames::FolderPath(const std::vector<std::string>& names)
{
    std::string asked;
    std::string made;
    for (const std::string& name : names) {
        asked += Lower(name) + "/";
        auto known = m_folders.find(asked);
        if (known == m_folders.end()) {
            // A folder never takes the name of a file this run wrote.
            std::string folder = name;
            for (int n = 2; m_taken.count(Lower(made + folder)) != 0; ++n)
                folder = name + " (" + std::to_string(n) + ")";
            known = m_folders.emplace(asked, made + folder + "/").first;
        }
        made = known->second;
    }
    return made;
}

std::string CSaveNames::PathFor(const CFSFile& item)
{
    std::string folders;
    if (m_bKeepFolders) {
        std::vector<std::string> names;
        // Up to the volume's root, which is not written.
        for (const CDirectory* dir = item.m_pParent; dir != nullptr && dir->m_pParent != nullptr; dir = dir->m_pParent)
            names.insert(names.begin(), SafeFileName(dir->m_strName));
        folders = FolderPath(names);
    }
    const std::string name = SafeFileName(item.m_strName);
    std::string path = folders + name;
    // Neither a file of this run nor a folder it made.
    auto taken = [&](const std::string& p) {
        const std::string lower = Lower(p);
        for (const auto& [asked, made] : m_folders)
            if (Lower(made) == lower + "/")
                return true;
        return m_taken.count(lower) != 0;
    };
    for (int n = 2; taken(path); ++n)
        path = folders + WithNumber(name, n);
    m_taken.insert(Lower(path));
    return path;
}
