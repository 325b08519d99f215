/*
 * Turns the raw bytes of one MFT record into an SMftEntry. ApplyFixups has to run on the buffer
 * first, since ParseMftRecord reads the stride ends as plain data. ParseMftRecord then walks the
 * attributes once, taking times and the best name itself and passing the unnamed data stream to
 * ReadData, which has DecodeDataRuns unpack the cluster runs. Damage inside an attribute does not
 * fail the record: the part is left out and flags such as complete, sizeKnown and runsValid tell
 * the caller what to rely on. Nothing is kept between calls.
 */
#include "fs/ntfs/MftRecord.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr size_t kStride = 512;  // the update sequence guards the end of every 512 bytes
// The header fields read below end at 0x28, so a record of this size covers them.
constexpr size_t kHeaderSize = 0x30;

constexpr uint32_t kAttrStandardInformation = 0x10;
constexpr uint32_t kAttrAttributeList = 0x20;
constexpr uint32_t kAttrFileName = 0x30;
constexpr uint32_t kAttrData = 0x80;
constexpr uint32_t kAttrEnd = 0xFFFFFFFF;

// A mask, not a single flag: a nonzero low byte counts as compressed.
constexpr uint16_t kFlagCompressed = 0x00FF;
constexpr uint16_t kFlagEncrypted = 0x4000;

// Assembled byte by byte, so the pointer needs no alignment: 34 12 gives 0x1234.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return uint32_t{U16(p)} | uint32_t{U16(p + 2)} << 16; }
uint64_t U64(const uint8_t* p) { return uint64_t{U32(p)} | uint64_t{U32(p + 4)} << 32; }

// Expects a code point up to 0x10FFFF with surrogates already replaced. U+20AC takes the
// three-byte branch and becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Win32 and Win32&DOS names are what the user typed; POSIX ones too; a DOS 8.3 name only
// when there is nothing else.
int NamespaceRank(uint8_t ns)
{
    // An unknown namespace still beats the starting rank of -1 in ParseMftRecord, so its name
    // serves until a better one turns up.
    switch (ns) {
    case 1: case 3: return 3;
    case 0: return 2;
    case 2: return 1;
    default: return 0;
    }
}

// The VCNs an extent covers, or false when its bounds are backwards. An empty stream says
// lastVcn = -1.
bool ExtentClusters(uint64_t startVcn, uint64_t lastVcn, uint64_t& count)
{
    // Handled first because lastVcn + 1 would wrap to 0 here; below this point the addition cannot
    // overflow.
    if (lastVcn == ~uint64_t{0}) {
        count = 0;
        return startVcn == 0;
    }
    if (lastVcn + 1 < startVcn)
        return false;
    // Both ends are included: VCNs 16 to 31 are 16 clusters.
    count = lastVcn + 1 - startVcn;
    return true;
}

// The caller guarantees at least 0x18 bytes, enough for the resident fields. hasData is set before
// the checks, so a damaged attribute still shows that the file had a data stream, with sizeKnown
// left false if no other extent supplies it.
void ReadData(const uint8_t* attr, uint32_t length, SMftEntry& entry)
{
    entry.hasData = true;
    if (attr[8] == 0) {
        const uint32_t valueLength = U32(attr + 0x10);
        const uint16_t valueOffset = U16(attr + 0x14);
        // Added in 64 bits, as a huge valueLength would wrap a 32-bit sum and pass.
        if (uint64_t{valueOffset} + valueLength > length)
            return;
        entry.resident = true;
        entry.sizeKnown = true;
        entry.size = valueLength;
        return;
    }
    if (length < 0x40)
        return;
    if (U16(attr + 0x0C) & (kFlagCompressed | kFlagEncrypted))
        entry.transformed = true;
    SMftDataExtent extent;
    extent.startVcn = U64(attr + 0x10);
    extent.lastVcn = U64(attr + 0x18);
    // Only the first extent supplies the stream's size; a later one leaves size and sizeKnown
    // alone.
    if (extent.startVcn == 0) {
        entry.sizeKnown = true;
        entry.size = U64(attr + 0x30);
    }
    const uint16_t pairs = U16(attr + 0x20);
    uint64_t clusters = 0;
    // The test pairs < length also keeps length - pairs from wrapping below zero.
    if (pairs >= 0x40 && pairs < length && ExtentClusters(extent.startVcn, extent.lastVcn, clusters)) {
        uint64_t decoded = 0;
        if (DecodeDataRuns(attr + pairs, length - pairs, clusters, extent.runs)) {
            // Successful decoding alone is not enough. For VCNs 16 to 31, runs of 10 and 6
            // clusters are valid, while 10 and 4 leave runsValid false.
            for (const SNtfsRun& run : extent.runs)
                decoded += run.length;
            extent.runsValid = decoded == clusters;
        }
    }
    // Kept even when its runs are unusable, so the caller can see which VCN range is affected.
    entry.extents.push_back(std::move(extent));
}

}  // namespace

bool IsFileRecord(const uint8_t* record, size_t size) { return size >= 4 && std::memcmp(record, "FILE", 4) == 0; }

bool ApplyFixups(uint8_t* record, size_t size)
{
    if (size < kHeaderSize || size % kStride != 0)
        return false;
    // For a 1024-byte record count must be 3: the sequence number and two saved pairs, 6 bytes in
    // all.
    const size_t arrayOffset = U16(record + 4);
    const size_t count = U16(record + 6);
    // One entry for the sequence number and one per stride; the array lies in the first
    // stride, clear of the two bytes it guards.
    if (count != size / kStride + 1 || arrayOffset < 8 || arrayOffset + 2 * count > kStride - 2)
        return false;
    const uint8_t* array = record + arrayOffset;
    // All strides are compared before one is restored, so a mismatch leaves the record as it was.
    for (size_t i = 1; i < count; ++i)
        if (std::memcmp(record + i * kStride - 2, array, 2) != 0)
            return false;
    for (size_t i = 1; i < count; ++i)
        std::memcpy(record + i * kStride - 2, array + 2 * i, 2);
    return true;
}

bool ParseMftRecord(const uint8_t* record, size_t size, uint32_t number, SMftEntry& entry)
{
    if (size < kHeaderSize || !IsFileRecord(record, size))
        return false;
    // Clears what a reused entry held. It comes after the signature check, so a false return
    // leaves the caller's entry unchanged.
    entry = SMftEntry{};
    entry.number = number;
    entry.sequence = U16(record + 0x10);
    const uint16_t flags = U16(record + 0x16);
    entry.inUse = flags & 0x01;
    entry.directory = flags & 0x02;
    entry.baseReference = U64(record + 0x20);
    // The record states its own used size, which may be damaged, so it is capped at the buffer.
    const size_t end = std::min<size_t>(U32(record + 0x18), size);

    int bestRank = -1;
    bool haveTimes = false;
    int64_t nameCreated = 0, nameModified = 0;
    size_t at = U16(record + 0x14);
    // Type and length take 8 bytes. Running out of bytes here, without an end marker, leaves
    // complete false.
    while (at + 8 <= end) {
        const uint8_t* attr = record + at;
        const uint32_t type = U32(attr);
        if (type == kAttrEnd) {
            entry.complete = true;
            break;
        }
        const uint32_t length = U32(attr + 4);
        // Every header is at least 0x18 bytes; a shorter or overlong length ends the walk.
        if (length < 0x18 || length > end - at)
            break;
        // Advanced before the switch, so an attribute skipped by an early break cannot stall the
        // walk; attr still points at the current one.
        at += length;
        const bool named = attr[9] != 0;
        const bool resident = attr[8] == 0;
        const uint8_t* value = nullptr;
        uint32_t valueLength = 0;
        if (resident) {
            valueLength = U32(attr + 0x10);
            const uint16_t valueOffset = U16(attr + 0x14);
            // value stays null if it does not fit. Offset 0x18 with length 0x48 just fits an
            // attribute of 0x60 bytes.
            if (uint64_t{valueOffset} + valueLength <= length)
                value = attr + valueOffset;
        }
        switch (type) {
        case kAttrStandardInformation:
            if (value && valueLength >= 0x10) {
                entry.created = FileTimeToUnix(U64(value));
                entry.modified = FileTimeToUnix(U64(value + 8));
                haveTimes = true;
            }
            break;
        case kAttrAttributeList:
            entry.hasAttributeList = true;
            break;
        case kAttrFileName: {
            // The fixed part takes 0x42 bytes; the characters follow it.
            if (!value || valueLength < 0x42)
                break;
            const size_t units = value[0x40];
            // Only a strictly higher rank replaces the name: a Win32 name (3) displaces an earlier
            // 8.3 name (1), and between equals the first stays.
            const int rank = NamespaceRank(value[0x41]);
            // A name that runs past its attribute is not a name.
            if (0x42 + 2 * units > valueLength || rank <= bestRank || units == 0)
                break;
            bestRank = rank;
            entry.hasName = true;
            entry.name = Utf16LeToUtf8(value + 0x42, units);
            // A '/' or NUL would forge a folder level or cut the name short where it is shown.
            for (char& c : entry.name)
                if (c == '/' || c == '\0')
                    c = '_';
            // Parent and times come from the same attribute as the name, so they are replaced
            // together.
            entry.parentReference = U64(value);
            nameCreated = FileTimeToUnix(U64(value + 8));
            nameModified = FileTimeToUnix(U64(value + 0x10));
            break;
        }
        case kAttrData:
            // A named stream is skipped, or its size and extents would mix with those of the
            // file's main content.
            if (!named)
                ReadData(attr, length, entry);
            break;
        default:
            break;
        }
    }
    // The name's times are a fallback, applied after the walk because the attributes may come in
    // any order. With neither source both times stay 0.
    if (!haveTimes) {
        entry.created = nameCreated;
        entry.modified = nameModified;
    }
    return true;
}

std::string Utf16LeToUtf8(const uint8_t* bytes, size_t units)
{
    std::string out;
    out.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        uint32_t cp = U16(bytes + 2 * i);
        // The bound on i + 1 keeps the look-ahead inside the buffer; a high surrogate in the last
        // unit falls to the branch for lone ones.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units) {
            const uint32_t low = U16(bytes + 2 * (i + 1));
            if (low >= 0xDC00 && low <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step skips the low
                // half just used.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            } else {
                // The following unit is not consumed; it is decoded on its own in the next round.
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

int64_t FileTimeToUnix(uint64_t fileTime)
{
    // Without this, an unset time would come out as a date in 1601.
    if (fileTime == 0)
        return 0;
    constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
    // Dividing first brings any 64-bit input into signed range; times before 1970 come out
    // negative.
    return static_cast<int64_t>(fileTime / 10000000) - kSecondsFrom1601To1970;
}
