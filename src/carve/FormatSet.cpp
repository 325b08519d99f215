/*
 * Turns a user's list of type names into a set of kinds, and a set back into words. Names come
 * from the registered picture kinds plus a few aliases and "raw", so a newly registered kind is
 * parsed and listed without a change here. The wording in LookedForText, however, sorts kinds with
 * its own switch, which a new film or non-RAW picture kind must be added to.
 */
#include "carve/FormatSet.h"

#include <array>
#include <cctype>
#include <initializer_list>
#include <utility>
#include <vector>

#include "carve/PictureFormat.h"

namespace {

// The camera RAW kinds, TIFF-based or not.
constexpr std::array kRawTypes = {kFileTypeCr2, kFileTypeCr3, kFileTypeCrw, kFileTypeNef, kFileTypeArw,
                                  kFileTypeDng, kFileTypeOrf, kFileTypeRw2, kFileTypePef, kFileTypeSrw,
                                  kFileTypeRaf, kFileTypeKdc, kFileTypeGpr, kFileTypeTiff};
// Other spellings of a kind's name.
constexpr std::pair<const char*, FileType> kAliases[] = {{"jpeg", kFileTypeJpg}, {"tif", kFileTypeTiff},
                                                         {"heif", kFileTypeHeic}};

// The cast to unsigned char is needed because tolower is undefined for negative values other than
// EOF, which a plain char above 127 can be.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

CFormatSet CFormatSet::All()
{
    CFormatSet set;
    for (const CPictureFormat* kind : PictureKinds())
        set.Add(kind->Type());
    return set;
}

bool ParseFormatNames(const std::string& list, CFormatSet& set, std::string& error)
{
    // On failure `set` keeps the names taken before the bad one, so it is meaningful only after
    // true.
    set = CFormatSet::None();
    size_t from = 0;
    for (;;) {
        const size_t comma = list.find(',', from);
        // For "jpg,mov" the comma at 3 gives "jpg", then `from` is 4 and the rest is "mov". A
        // trailing comma leaves an empty last name, which is an error.
        const std::string name = Lower(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
        bool known = false;
        if (name == "raw") {
            for (FileType type : kRawTypes)
                set.Add(type);
            known = true;
        }
        for (const auto& [alias, type] : kAliases)
            if (name == alias) {
                set.Add(type);
                known = true;
            }
        // The loop does not stop at the first match, so kinds that share a name are all added.
        for (const CPictureFormat* kind : PictureKinds())
            if (!name.empty() && name == Lower(kind->Name())) {
                set.Add(kind->Type());
                known = true;
            }
        if (!known) {
            // Appended piece by piece: GCC 12 warns wrongly on "text" + std::string.
            error = name.empty() ? "an empty name in the list of types" : "unknown type ";
            error += name;
            error += " (known: ";
            error += FormatNamesText();
            error += ")";
            return false;
        }
        if (comma == std::string::npos)
            return true;
        from = comma + 1;
    }
}

std::string FormatNamesText()
{
    std::string text;
    for (const CPictureFormat* kind : PictureKinds()) {
        if (!text.empty())
            text += ", ";
        text += Lower(kind->Name());
    }
    text += ", raw";
    return text;
}

namespace {
// "a", "a and b", "a, b and c".
std::string ListText(const std::vector<std::string>& words)
{
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            text += i + 1 == words.size() ? " and " : ", ";
        text += words[i];
    }
    return text;
}
}  // namespace

std::string LookedForText(const CFormatSet& set)
{
    std::vector<std::string> pictures;
    std::vector<std::string> films;
    bool raw = false;
    for (const CPictureFormat* kind : PictureKinds()) {
        const FileType type = kind->Type();
        if (!set.Has(type))
            continue;
        switch (type) {
        case kFileTypeJpg:
            pictures.push_back("JPEG");
            break;
        case kFileTypePng:
        case kFileTypeHeic:
        case kFileTypeAvif:
            pictures.push_back(kind->Name());
            break;
        case kFileTypeAvi:
        case kFileTypeMp4:
        case kFileTypeMov:
        case kFileType3gp:
        case kFileTypeM4v:
            films.push_back(kind->Name());
            break;
        default:
            // TIFF is among the RAW types, so it too is described as camera RAW. One flag for all
            // of them keeps the phrase from being repeated for each RAW kind.
            for (const FileType rawType : kRawTypes)
                raw = raw || rawType == type;
            break;
        }
    }
    if (raw)
        pictures.push_back("camera RAW");
    std::string text;
    if (!pictures.empty())
        text = ListText(pictures) + " pictures";
    if (!films.empty())
        text += (text.empty() ? "" : ", and ") + ListText(films) + " films";
    return text;
}
