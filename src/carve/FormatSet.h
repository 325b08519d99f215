#pragma once
// The kinds a scan looks for, by FileType: every kind unless narrowed down, by the names a
// user gives them ("jpg,mov,raw").
#include <bitset>
#include <string>

#include "carve/FileType.h"

class CFormatSet {
public:
    static CFormatSet All();
    static CFormatSet None() { return {}; }
    bool Has(FileType type) const { return type >= 0 && type < kFileTypeCount && m_types.test(static_cast<size_t>(type)); }
    void Add(FileType type)
    {
        if (type >= 0 && type < kFileTypeCount)
            m_types.set(static_cast<size_t>(type));
    }
    bool Empty() const { return m_types.none(); }
    bool operator==(const CFormatSet&) const = default;

private:
    std::bitset<kFileTypeCount> m_types;
};

// The kinds a comma-separated list names: a kind's type text in any case ("jpg", "MOV",
// "cr2"), "jpeg", "tif" and "heif" for their kinds, and "raw" for every camera RAW. False
// with `error` set for an empty list or an unknown name.
bool ParseFormatNames(const std::string& list, CFormatSet& set, std::string& error);
// The names ParseFormatNames takes, for a help text: "jpg, avi, mp4, ...".
std::string FormatNamesText();
// What a scan of `set` looks for, in words: "JPEG, PNG, HEIC, AVIF and camera RAW pictures,
// and AVI, MP4, MOV, 3GP and M4V films"; empty for an empty set.
std::string LookedForText(const CFormatSet& set);
