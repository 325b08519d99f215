#include "fs/exfat/ExfatDirectory.h"

#include "fs/NameText.h"
#include "fs/fat/FATDirectory.h"

namespace {
constexpr uint8_t kInUse = 0x80;
constexpr uint8_t kSecondary = 0x40;
constexpr uint8_t kEndOfDirectory = 0x00;
constexpr uint8_t kBitmap = 0x81;
constexpr uint8_t kFile = 0x85;
constexpr uint8_t kStream = 0xC0;
constexpr uint8_t kFileName = 0xC1;
constexpr uint16_t kAttrDirectory = 0x10;
constexpr uint8_t kAllocationPossible = 0x01;
constexpr uint8_t kNoFatChain = 0x02;
constexpr size_t kMinSecondaries = 2;   // a stream extension and one file-name entry
constexpr size_t kMaxSecondaries = 18;  // 255 characters at 15 an entry, and the stream
constexpr size_t kNameCharsPerEntry = 15;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return uint32_t{Le16(p)} | uint32_t{Le16(p + 2)} << 16; }
uint64_t Le64(const uint8_t* p) { return uint64_t{Le32(p)} | uint64_t{Le32(p + 4)} << 32; }

bool IsFileEntry(uint8_t type) { return (type | kInUse) == kFile; }

// The decoded set, or false when its entries do not make a file: no stream extension first,
// too few name entries for the name's length, lengths that contradict each other.
bool DecodeSet(const uint8_t* set, size_t entries, SExfatDirEntry& out)
{
    const uint8_t* stream = set + kExfatEntryBytes;
    if ((stream[0] | kInUse) != kStream)
        return false;
    const size_t nameLength = stream[3];
    const size_t nameEntries = (nameLength + kNameCharsPerEntry - 1) / kNameCharsPerEntry;
    if (nameLength == 0 || 2 + nameEntries > entries)
        return false;
    std::u16string name;
    for (size_t i = 0; i < nameEntries; ++i) {
        const uint8_t* e = set + (2 + i) * kExfatEntryBytes;
        if ((e[0] | kInUse) != kFileName)
            return false;
        for (size_t c = 0; c < kNameCharsPerEntry && name.size() < nameLength; ++c)
            name += static_cast<char16_t>(Le16(e + 2 + 2 * c));
    }
    const uint8_t flags = stream[1];
    const uint64_t validDataLength = Le64(stream + 8);
    out.firstCluster = Le32(stream + 20);
    out.dataLength = Le64(stream + 24);
    if (validDataLength > out.dataLength)
        return false;
    if (!(flags & kAllocationPossible)) {
        if (out.dataLength != 0)
            return false;
        out.firstCluster = 0;
    }
    out.noFatChain = flags & kNoFatChain;
    out.deleted = !(set[0] & kInUse);
    out.directory = Le16(set + 4) & kAttrDirectory;
    out.created = ExfatTimeToUnix(Le32(set + 8), set[20], set[22]);
    out.modified = ExfatTimeToUnix(Le32(set + 12), set[21], set[23]);
    out.name = Utf16NameToUtf8(name);
    if (out.name.empty() || out.name == "." || out.name == "..")
        out.name.assign(1, '_');
    return true;
}

bool ChecksumHolds(const uint8_t* set, size_t entries)
{
    return ExfatSetChecksum(set, entries) == Le16(set + 2);
}

// The entry count of a set starting at `e`, or 0 when `e` starts none.
size_t SetEntries(const uint8_t* e)
{
    if (!IsFileEntry(e[0]) || e[1] < kMinSecondaries || e[1] > kMaxSecondaries)
        return 0;
    return size_t{e[1]} + 1;
}
}  // namespace

int64_t ExfatTimeToUnix(uint32_t stamp, uint8_t tenMs, uint8_t utcOffset)
{
    const auto date = static_cast<uint16_t>(stamp >> 16);
    const auto time = static_cast<uint16_t>(stamp & 0xFFFF);
    if (!(utcOffset & 0x80))
        return FatTimeToUnix(date, time, tenMs);
    // Seven bits, two's complement, in quarter hours.
    const int quarters = (utcOffset & 0x40) ? int(utcOffset & 0x7F) - 128 : int(utcOffset & 0x7F);
    return FatTimeToUnixAtOffset(date, time, tenMs, quarters * 15);
}

uint16_t ExfatSetChecksum(const uint8_t* set, size_t entries)
{
    uint16_t sum = 0;
    const size_t bytes = entries * kExfatEntryBytes;
    for (size_t i = 0; i < bytes; ++i) {
        if (i == 2 || i == 3)
            continue;
        uint8_t b = set[i];
        if (i % kExfatEntryBytes == 0)
            b |= kInUse;
        sum = static_cast<uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + b);
    }
    return sum;
}

bool StartsWithEntrySet(const uint8_t* data, size_t length)
{
    const size_t entries = length >= kExfatEntryBytes ? SetEntries(data) : 0;
    if (entries == 0 || entries * kExfatEntryBytes > length)
        return false;
    // Every entry of the set in the same state as the first.
    for (size_t i = 1; i < entries; ++i) {
        const uint8_t type = data[i * kExfatEntryBytes];
        if (!(type & kSecondary) || (type & kInUse) != (data[0] & kInUse))
            return false;
    }
    SExfatDirEntry entry;
    return ChecksumHolds(data, entries) && DecodeSet(data, entries, entry);
}

bool LooksLikeExfatEntries(const uint8_t* data, size_t length)
{
    if (length < kExfatEntryBytes || data[0] == kEndOfDirectory)
        return false;  // nothing to read on into
    // Entry types a directory holds: the critical and benign primaries and secondaries the
    // format defines, in use or not. (A later cluster may begin inside a set.)
    for (size_t at = 0; at + kExfatEntryBytes <= length && data[at] != kEndOfDirectory; at += kExfatEntryBytes) {
        switch (data[at] | kInUse) {
        case 0x81: case 0x82: case 0x83: case kFile: case 0xA0: case 0xA1: case 0xA2:
        case kStream: case kFileName: case 0xE0: case 0xE1:
            break;
        default:
            return false;
        }
    }
    return true;
}

bool CExfatDirectoryParser::Add(const uint8_t* bytes, size_t length, std::vector<SExfatDirEntry>& out)
{
    for (size_t at = 0; at + kExfatEntryBytes <= length; at += kExfatEntryBytes) {
        if (bytes[at] == kEndOfDirectory) {
            Abandon();
            return false;
        }
        AddEntry(bytes + at, out);
    }
    return true;
}

void CExfatDirectoryParser::Abandon()
{
    // A live set cut short by another set or by the end is damage; a deleted one is only
    // what happens to deleted sets once new ones take their place.
    if (!m_set.empty() && (m_set[0] & kInUse))
        ++m_refused;
    m_set.clear();
    m_setEntries = 0;
}

void CExfatDirectoryParser::AddEntry(const uint8_t* e, std::vector<SExfatDirEntry>& out)
{
    const uint8_t type = e[0];
    if (!m_set.empty()) {
        // A secondary entry in the set's own state goes on with it; anything else ends it.
        if ((type & kSecondary) && (type & kInUse) == (m_set[0] & kInUse)) {
            m_set.insert(m_set.end(), e, e + kExfatEntryBytes);
            if (m_set.size() == m_setEntries * kExfatEntryBytes)
                Finish(out);
            return;
        }
        Abandon();
    }
    if (IsFileEntry(type)) {
        m_setEntries = SetEntries(e);
        if (m_setEntries == 0) {
            if (type & kInUse)
                ++m_refused;
            return;
        }
        m_set.assign(e, e + kExfatEntryBytes);
        return;
    }
    if (type == kBitmap)
        m_bitmaps.push_back({e[1], Le32(e + 20), Le64(e + 24)});
    // Anything else (the label, the up-case table, GUIDs, deleted entries of other kinds,
    // secondaries without their primary) names no file.
}

void CExfatDirectoryParser::Finish(std::vector<SExfatDirEntry>& out)
{
    SExfatDirEntry entry;
    if (ChecksumHolds(m_set.data(), m_setEntries) && DecodeSet(m_set.data(), m_setEntries, entry))
        out.push_back(std::move(entry));
    else if (m_set[0] & kInUse)
        ++m_refused;
    m_set.clear();
    m_setEntries = 0;
}
