#include "fs/fat/FATDirectory.h"

#include <array>
#include <cstring>
#include <ctime>

#include "fs/NameText.h"

namespace {
constexpr uint8_t kDeletedMark = 0xE5;
constexpr uint8_t kAttrVolume = 0x08;
constexpr uint8_t kAttrDirectory = 0x10;
constexpr uint8_t kAttrLongName = 0x0F;  // read-only, hidden, system and volume together
constexpr uint8_t kLongNameLast = 0x40;
constexpr int kMaxLongNameParts = 20;    // 255 characters at 13 a part
constexpr uint8_t kLowerBase = 0x08;     // the short name's case flags at byte 12
constexpr uint8_t kLowerExtension = 0x10;

// Bytes 0x80..0xFF of code page 437, the short names' code page on cards from cameras.
constexpr std::array<char16_t, 128> kCp437High = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t{Le16(p)} | uint32_t{Le16(p + 2)} << 16; }

char32_t OemToUnicode(uint8_t b) { return b < 0x80 ? char32_t{b} : char32_t{kCp437High[b - 0x80]}; }

// The OEM byte a short-name generator makes of `c`: upper case, in code page 437; '_' for
// what that page cannot hold.
uint8_t ShortNameByteFor(char16_t c)
{
    if (c >= 'a' && c <= 'z')
        return static_cast<uint8_t>(c - 'a' + 'A');
    if (c < 0x80)
        return static_cast<uint8_t>(c);
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        c = static_cast<char16_t>(c - 0x20);  // Latin-1 lower case to upper case
    for (size_t i = 0; i < kCp437High.size(); ++i)
        if (kCp437High[i] == c)
            return static_cast<uint8_t>(0x80 + i);
    return '_';
}

// "NAME.EXT" of an entry's 11 bytes, trailing spaces removed, the case flags honoured; a
// deleted entry's lost first byte shows as '_'.
std::string ShortName(const uint8_t* e, bool deleted)
{
    const auto part = [&](size_t from, size_t len, bool lower) {
        size_t n = len;
        while (n > 0 && e[from + n - 1] == ' ')
            --n;
        std::string out;
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = e[from + i];
            if (from + i == 0 && deleted) {
                out += '_';
                continue;
            }
            if (from + i == 0 && b == 0x05)
                b = kDeletedMark;  // a name that really starts with byte 0xE5
            if (lower && b >= 'A' && b <= 'Z')
                b = static_cast<uint8_t>(b - 'A' + 'a');
            AppendNameChar(out, OemToUnicode(b));
        }
        return out;
    };
    std::string name = part(0, 8, e[12] & kLowerBase);
    const std::string ext = part(8, 3, e[12] & kLowerExtension);
    if (!ext.empty()) {
        name += '.';
        name += ext;
    }
    return name;
}

// Whether the long name's extension, as a short-name generator cuts it (upper case, three
// characters), is the short entry's.
bool SameExtension(const std::u16string& name, const uint8_t* e)
{
    const size_t dot = name.rfind(u'.');
    std::u16string ext = dot == std::u16string::npos ? u"" : name.substr(dot + 1, 3);
    for (char16_t& c : ext)
        c = ShortNameByteFor(c);
    std::u16string shortExt(e + 8, e + 11);
    while (!shortExt.empty() && shortExt.back() == u' ')
        shortExt.pop_back();
    return ext == shortExt;
}

bool IsDotEntry(const uint8_t* e)
{
    return std::memcmp(e, ".          ", 11) == 0 || std::memcmp(e, "..         ", 11) == 0;
}
}  // namespace

namespace {
// The calendar fields of a FAT date and time; false when they name no moment.
bool FatTimeFields(uint16_t date, uint16_t time, std::tm& tm)
{
    const int year = 1980 + (date >> 9);
    const int month = date >> 5 & 0x0F;
    const int day = date & 0x1F;
    const int hour = time >> 11;
    const int minute = time >> 5 & 0x3F;
    const int second = (time & 0x1F) * 2;
    static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || hour > 23 || minute > 59 || second > 59)
        return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (month == 2 && day == 29 && !leap)
        return false;
    tm = std::tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return true;
}
}  // namespace

int64_t FatTimeToUnix(uint16_t date, uint16_t time, uint8_t hundredths)
{
    std::tm tm{};
    if (!FatTimeFields(date, time, tm))
        return 0;
    tm.tm_isdst = -1;  // the card's clock knows no zone: the machine's rules decide
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1))
        return 0;
    return static_cast<int64_t>(t) + (hundredths < 200 ? hundredths / 100 : 0);
}

int64_t FatTimeToUnixAtOffset(uint16_t date, uint16_t time, uint8_t hundredths, int offsetMinutes)
{
    std::tm tm{};
    if (!FatTimeFields(date, time, tm))
        return 0;
    const std::time_t t = ::timegm(&tm);
    if (t == static_cast<std::time_t>(-1))
        return 0;
    return static_cast<int64_t>(t) - int64_t{offsetMinutes} * 60 + (hundredths < 200 ? hundredths / 100 : 0);
}

uint8_t ShortNameChecksum(const uint8_t* name11)
{
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + name11[i]);
    return sum;
}

bool StartsFolder(const uint8_t* data, uint32_t cluster, bool fat32)
{
    const auto isFolder = [](uint8_t attr) { return (attr & (kAttrDirectory | kAttrVolume)) == kAttrDirectory; };
    if (std::memcmp(data, ".          ", 11) != 0 || !isFolder(data[11]))
        return false;
    const uint32_t self = Le16(data + 26) | (fat32 ? uint32_t{Le16(data + 20)} << 16 : 0);
    return self == cluster && std::memcmp(data + 32, "..         ", 11) == 0 && isFolder(data[32 + 11]);
}

bool CFATDirectoryParser::Add(const uint8_t* bytes, size_t length, std::vector<SFATDirEntry>& out)
{
    for (size_t at = 0; at + kFatEntryBytes <= length; at += kFatEntryBytes) {
        if (bytes[at] == 0)
            return false;
        AddEntry(bytes + at, out);
    }
    return true;
}

void CFATDirectoryParser::AddLongNamePart(const uint8_t* e)
{
    std::u16string part;
    for (size_t at : {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30})
        part += static_cast<char16_t>(Le16(e + at));
    const uint8_t sequence = e[0];
    const uint8_t checksum = e[13];
    if (sequence == kDeletedMark) {
        // A deleted name lost its sequence numbers: its parts are taken in the order they
        // lie, as long as they carry the same checksum.
        const bool continues = m_partsValid && m_partsDeleted && checksum == m_checksum &&
                               m_parts.size() < size_t{kMaxLongNameParts};
        if (!continues) {
            m_parts.clear();
            m_checksum = checksum;
            m_partsDeleted = true;
            m_partsValid = true;
        }
        m_parts.push_back(std::move(part));
        return;
    }
    if (sequence & kLongNameLast) {
        const int count = sequence & 0x1F;
        m_parts.assign(1, std::move(part));
        m_checksum = checksum;
        m_partsDeleted = false;
        m_nextSequence = count - 1;
        m_partsValid = (sequence & 0xA0) == 0 && count >= 1 && count <= kMaxLongNameParts;
        return;
    }
    if (m_partsValid && !m_partsDeleted && m_nextSequence >= 1 && sequence == m_nextSequence &&
        checksum == m_checksum) {
        m_parts.push_back(std::move(part));
        --m_nextSequence;
        return;
    }
    m_partsValid = false;  // out of order or from another name: the short name stands
    m_parts.clear();
}

std::string CFATDirectoryParser::LongNameFor(const uint8_t* shortEntry, bool deleted) const
{
    if (!m_partsValid || m_parts.empty() || m_partsDeleted != deleted || (!deleted && m_nextSequence != 0))
        return {};
    std::u16string name;
    for (auto it = m_parts.rbegin(); it != m_parts.rend(); ++it)
        name += *it;
    const size_t end = name.find(u'\0');
    if (end != std::u16string::npos)
        name.resize(end);
    if (name.empty())
        return {};
    if (!deleted)
        return ShortNameChecksum(shortEntry) == m_checksum ? Utf16NameToUtf8(name) : std::string{};
    // A deleted name whose first parts were taken by newer entries still matches its short
    // entry, but lost its end. Its last part is then full: unless it ends the name with a
    // terminator, the extension must agree with the short one.
    if (m_parts.front().find(u'\0') == std::u16string::npos && !SameExtension(name, shortEntry))
        return {};
    // The deleted short name lost its first byte, which the checksum covers. A short name
    // starts with the long name's first character that is not a dot or a space, upper-cased;
    // or with '_' when the code page has no such character.
    const size_t first = name.find_first_not_of(u". ");
    if (first == std::u16string::npos)
        return {};
    uint8_t shortName[11];
    std::memcpy(shortName, shortEntry, 11);
    for (uint8_t candidate : {ShortNameByteFor(name[first]), uint8_t{'_'}}) {
        shortName[0] = candidate == kDeletedMark ? 0x05 : candidate;
        if (ShortNameChecksum(shortName) == m_checksum)
            return Utf16NameToUtf8(name);
    }
    return {};
}

void CFATDirectoryParser::AddEntry(const uint8_t* e, std::vector<SFATDirEntry>& out)
{
    const uint8_t attr = e[11];
    if ((attr & 0x3F) == kAttrLongName) {
        AddLongNamePart(e);
        return;
    }
    const bool deleted = e[0] == kDeletedMark;
    if (!(attr & kAttrVolume) && !IsDotEntry(e)) {
        SFATDirEntry entry;
        entry.deleted = deleted;
        entry.directory = attr & kAttrDirectory;
        entry.size = Le32(e + 28);
        entry.firstCluster = Le16(e + 26) | (m_fat32 ? uint32_t{Le16(e + 20)} << 16 : 0);
        entry.created = FatTimeToUnix(Le16(e + 16), Le16(e + 14), e[13]);
        entry.modified = FatTimeToUnix(Le16(e + 24), Le16(e + 22));
        entry.name = LongNameFor(e, deleted);
        if (entry.name.empty())
            entry.name = ShortName(e, deleted);
        if (entry.name.empty() || entry.name == "." || entry.name == "..")
            entry.name.assign(1, '_');
        out.push_back(std::move(entry));
    }
    // A long name belongs to the one short entry that follows it.
    m_parts.clear();
    m_partsValid = false;
}

bool LooksLikeDirectoryEntries(const uint8_t* data, size_t length)
{
    if (length < kFatEntryBytes || data[0] == 0)
        return false;
    for (size_t at = 0; at + kFatEntryBytes <= length && data[at] != 0; at += kFatEntryBytes) {
        const uint8_t* e = data + at;
        if ((e[11] & 0x3F) == kAttrLongName) {
            if (Le16(e + 26) != 0)  // a long-name part has no cluster
                return false;
            continue;
        }
        if (e[11] & 0xC0 || e[0] == ' ')
            return false;
        for (size_t i = 0; i < 11; ++i) {
            const uint8_t b = e[i];
            if (i == 0 && (b == 0x05 || b == kDeletedMark))
                continue;
            if (b < 0x20 || std::strchr("\"*+,/:;<=>?[\\]|", b) != nullptr)
                return false;
        }
    }
    return true;
}

bool LooksLikeFolderContinuation(const uint8_t* data, size_t length, uint32_t lastCluster, bool fat32)
{
    constexpr int kMinFiles = 4;
    if (length < kMinFiles * kFatEntryBytes || !LooksLikeDirectoryEntries(data, length))
        return false;
    if (data[0] == '.' && data[1] == ' ')
        return false;  // a folder's first cluster
    int files = 0;
    for (size_t at = 0; at + kFatEntryBytes <= length && data[at] != 0; at += kFatEntryBytes) {
        const uint8_t* e = data + at;
        if ((e[11] & 0x3F) == kAttrLongName || (e[11] & kAttrVolume))
            continue;
        const uint16_t date = Le16(e + 24);
        const unsigned month = date >> 5 & 0x0F;
        const unsigned day = date & 0x1F;
        const uint32_t first = Le16(e + 26) | (fat32 ? uint32_t{Le16(e + 20)} << 16 : 0);
        if (month < 1 || month > 12 || day < 1 || first > lastCluster || (e[12] & 0xE7) != 0)
            return false;
        ++files;
    }
    return files >= kMinFiles;
}
