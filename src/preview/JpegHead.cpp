/*
 * Reads a JPEG's leading segments, without decoding them, to locate its EXIF block, the thumbnail
 * inside that block and the frame size. The two direct searches each hand WalkSegments a callback
 * that picks out its own segment. The thumbnail search first finds the EXIF block, then follows
 * the TIFF directories in it from IFD0 to IFD1. Results are ranges into the caller's buffer, so
 * nothing is copied.
 */
#include "preview/JpegHead.h"

#include <cstring>

#include "carve/ItemBytes.h"
#include "carve/PictureFormat.h"

namespace {
constexpr uint16_t kTagThumbnailOffset = 0x0201;  // JPEGInterchangeFormat
constexpr uint16_t kTagThumbnailLength = 0x0202;  // JPEGInterchangeFormatLength
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeLong = 4;

// The TIFF structure inside an APP1 segment; every read is checked against its bounds.
class CTiffBlock {
public:
    CTiffBlock(const uint8_t* data, uint64_t length) : m_data(data), m_length(length) {}

    // Must run before the other reads, since it sets the byte order they use. The 42 is itself
    // read in that order, which confirms the choice.
    bool ReadHeader(uint32_t& firstIfd)
    {
        if (m_length < 8)
            return false;
        if (m_data[0] == 'I' && m_data[1] == 'I')
            m_bigEndian = false;
        else if (m_data[0] == 'M' && m_data[1] == 'M')
            m_bigEndian = true;
        else
            return false;
        uint16_t magic = 0;
        return Read16(2, magic) && magic == 42 && Read32(4, firstIfd);
    }

    bool Read16(uint64_t at, uint16_t& value) const
    {
        // Comparing by subtraction, after the first test, cannot wrap even for a huge position.
        if (at > m_length || m_length - at < 2)
            return false;
        value = static_cast<uint16_t>(m_bigEndian ? Be16(m_data + at) : Le16(m_data + at));
        return true;
    }

    bool Read32(uint64_t at, uint32_t& value) const
    {
        if (at > m_length || m_length - at < 4)
            return false;
        value = m_bigEndian ? Be32(m_data + at) : Le32(m_data + at);
        return true;
    }

    // A SHORT or LONG entry's single value.
    bool ReadEntryValue(uint64_t entry, uint32_t& value) const
    {
        uint16_t type = 0;
        uint32_t count = 0;
        if (!Read16(entry + 2, type) || !Read32(entry + 4, count) || count != 1)
            return false;
        if (type == kTypeLong)
            return Read32(entry + 8, value);
        // A SHORT fills the first two bytes of the four-byte value field. Read as a LONG in
        // big-endian order, 160 would come out as 160 << 16.
        uint16_t shortValue = 0;
        if (type != kTypeShort || !Read16(entry + 8, shortValue))
            return false;
        value = shortValue;
        return true;
    }

    uint64_t Length() const { return m_length; }

private:
    const uint8_t* m_data;
    uint64_t m_length;
    bool m_bigEndian = false;
};

// Calls `segment(marker, payload, payloadLength, at)` for each segment from the start on, up
// to the first scan; stops when it returns true (found) or the walk fails.
template <class Segment>
bool WalkSegments(const uint8_t* data, uint64_t length, Segment segment)
{
    if (length < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    uint64_t at = 2;
    while (at + 4 <= length) {
        if (data[at] != 0xFF)
            return false;
        const uint8_t marker = data[at + 1];
        if (marker == 0xFF) {  // fill byte before a marker
            ++at;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9 || (marker >= 0xD0 && marker <= 0xD8))
            return false;  // the coded data, or no segment
        // The stated size counts its own two bytes but not the marker: size 16 means 14 payload
        // bytes from at + 4, and the next marker at at + 18.
        const uint32_t size = uint32_t{data[at + 2]} << 8 | data[at + 3];
        if (size < 2 || at + 2 + size > length)
            return false;
        if (segment(marker, data + at + 4, uint64_t{size} - 2, at + 4))
            return true;
        at += 2 + size;
    }
    return false;
}

}  // namespace

bool FindExifBlock(const uint8_t* data, uint64_t length, SByteRange& block)
{
    if (data == nullptr)
        return false;
    return WalkSegments(data, length, [&](uint8_t marker, const uint8_t* payload, uint64_t size, uint64_t at) {
        if (marker != 0xE1 || size < 6 || std::memcmp(payload, "Exif\0\0", 6) != 0)
            return false;
        // Counted from the start of the JPEG; an APP1 directly after the first two bytes gives
        // offset 12.
        block.offset = at + 6;
        block.length = size - 6;
        return true;
    });
}

bool FindExifThumbnail(const uint8_t* data, uint64_t length, SByteRange& thumbnail)
{
    SByteRange block;
    if (!FindExifBlock(data, length, block))
        return false;
    CTiffBlock tiff(data + block.offset, block.length);
    uint32_t ifd0 = 0;
    uint16_t entries = 0;
    if (!tiff.ReadHeader(ifd0) || !tiff.Read16(ifd0, entries))
        return false;
    uint32_t ifd1 = 0;
    // The link to IFD1 follows IFD0's two-byte count and 12-byte entries: IFD0 at 8 with 10
    // entries puts it at 130. Zero means no further directory. From here on `entries` holds IFD1's
    // count.
    if (!tiff.Read32(uint64_t{ifd0} + 2 + uint64_t{entries} * 12, ifd1) || ifd1 == 0 || ifd1 == ifd0 ||
        !tiff.Read16(ifd1, entries))
        return false;
    uint32_t offset = 0, size = 0;
    bool haveOffset = false, haveSize = false;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint64_t entry = uint64_t{ifd1} + 2 + uint64_t{i} * 12;
        uint16_t tag = 0;
        if (!tiff.Read16(entry, tag))
            return false;
        // If a tag repeats, the last entry decides, even when its value does not read.
        if (tag == kTagThumbnailOffset)
            haveOffset = tiff.ReadEntryValue(entry, offset);
        else if (tag == kTagThumbnailLength)
            haveSize = tiff.ReadEntryValue(entry, size);
    }
    // A JPEG's smallest whole form is well over 100 bytes; it must lie inside the block.
    if (!haveOffset || !haveSize || size < 107 || offset > tiff.Length() || size > tiff.Length() - offset)
        return false;
    // TIFF offsets count from the block's start: a block at 12 and a stated offset of 1000 give
    // 1012.
    thumbnail.offset = block.offset + offset;
    thumbnail.length = size;
    return true;
}

bool FindJpegFrameSize(const uint8_t* data, uint64_t length, uint32_t& width, uint32_t& height)
{
    if (data == nullptr)
        return false;
    return WalkSegments(data, length, [&](uint8_t marker, const uint8_t* payload, uint64_t size, uint64_t) {
        // The payload holds one precision byte, then height before width: 08 0B B8 0F A0 gives
        // 3000 high, 4000 wide. With a zero dimension the walk goes on, the outputs already
        // written.
        if (!IsJpegStartOfFrame(marker) || size < 6)
            return false;
        height = uint32_t{payload[1]} << 8 | payload[2];
        width = uint32_t{payload[3]} << 8 | payload[4];
        return width > 0 && height > 0;
    });
}
