#include "carve/FormatSet.h"

#include <array>
#include <cctype>
#include <initializer_list>
#include <utility>

#include "carve/PictureFormat.h"

namespace {

// The camera RAW kinds, TIFF-based or not.
constexpr std::array kRawTypes = {kFileTypeCr2, kFileTypeCr3, kFileTypeCrw, kFileTypeNef, kFileTypeArw,
                                  kFileTypeDng, kFileTypeOrf, kFileTypeRw2, kFileTypePef, kFileTypeSrw,
                                  kFileTypeRaf, kFileTypeKdc, kFileTypeGpr, kFileTypeTiff};
// Other spellings of a kind's name.
constexpr std::pair<const char*, FileType> kAliases[] = {{"jpeg", kFileTypeJpg}, {"tif", kFileTypeTiff},
                                                         {"heif", kFileTypeHeic}};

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
    set = CFormatSet::None();
    size_t from = 0;
    for (;;) {
        const size_t comma = list.find(',', from);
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
