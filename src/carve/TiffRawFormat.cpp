// Camera RAW files built on TIFF (CR2, NEF, ARW, DNG and GoPro's GPR, ORF, RW2, PEF, SRW,
// KDC): a byte-order mark and a pointer to the first image file directory (IFD). The file
// holds nothing its directories do not point at, so its length is the furthest byte that
// any directory, out-of-line value, strip, tile, embedded JPEG, sub-directory (SubIFDs,
// EXIF, GPS) or maker note preview reaches.
//
// A TIFF header alone proves little (any TIFF document has one, and four bytes of random data
// may): only a camera's structure makes a find, a maker or DNG version tag or a RAW marker,
// with image data that lies where the directories say.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "carve/ClusterCursor.h"
#include "carve/FormatKind.h"
#include "carve/ItemBytes.h"
#include "carve/PictureFormat.h"
#include "carve/TiffRawLayout.h"

namespace {

constexpr uint32_t kMaxEntries = 1000;   // entries of one directory
constexpr uint32_t kMaxIfds = 64;        // directories walked in all
constexpr uint32_t kMaxDepth = 4;        // pointers followed from IFD0 down
constexpr uint32_t kMaxValues = 1u << 20; // strips or tiles of one image
constexpr uint32_t kMaxSubIfds = 64;

// Bytes per value of each TIFF field type; 0 for types a classic TIFF does not define.
uint32_t TypeSize(uint32_t type)
{
    switch (type) {
    case 1: case 2: case 6: case 7: return 1;
    case 3: case 8: return 2;
    case 4: case 9: case 11: case 13: return 4;
    case 5: case 10: case 12: return 8;
    default: return 0;
    }
}

// What a directory's tags mean depends on where it lies: a TIFF directory, or a maker note's
// (whose tag numbers are the maker's own).
// (whose tag numbers are the maker's own). Maker notes are walked only where their maker's
// rules for offsets are known; a plain note is an IFD whose offsets count from the file's start.
enum class EDirectory { Tiff, NikonNote, OlympusNote, OlympusSettings, PentaxNote, PlainNote };

enum class ESignature { Tiff, Cr2, Orf, Rw2 };

bool HasPrefix(const std::string& text, const char* prefix)
{
    const std::string p(prefix);
    if (text.size() < p.size())
        return false;
    for (size_t i = 0; i < p.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != p[i])
            return false;
    return true;
}

struct SEntry {
    uint32_t tag = 0;
    uint32_t type = 0;
    uint32_t count = 0;
    uint64_t value = 0;    // where its values lie (the entry's own 4 bytes when they fit)
    bool inline_ = false;
};

class CTiffWalk {
public:
    CTiffWalk(CItemBytes& item, bool little) : m_item(item), m_little(little) {}

    // Walks the directory at `offset` and what it points to. False when it is no directory.
    bool Directory(uint64_t offset, uint64_t base, bool little, EDirectory kind, uint32_t depth);

    uint64_t furthest = 8;
    // The strips, tiles and embedded JPEGs the directories point at, when asked for.
    std::vector<STiffPiece>* pieces = nullptr;
    bool pastRange = false;   // something points past the range: the file is cut
    // Image data whose length is not given (a strip of byte count 0, as some cameras
    // write for data that runs to the file's end): where the file ends is not known.
    bool openEnded = false;
    bool imageData = false;
    bool dng = false;
    std::string make;

private:
    uint32_t U16(const uint8_t* b, bool little) const { return little ? Le16(b) : Be16(b); }
    uint32_t U32(const uint8_t* b, bool little) const { return little ? Le32(b) : Be32(b); }
    void Reaches(uint64_t end)
    {
        if (end > m_item.Size()) {
            // Maker notes are known to hold odd offsets: one past the range is not believed.
            if (m_inNote)
                return;
            pastRange = true;
        }
        furthest = std::max(furthest, end);
    }
    // Value `index` of a SHORT or LONG entry.
    bool Value(const SEntry& e, uint32_t index, bool little, uint64_t& value);
    // Offsets and lengths in two entries (strips, tiles, an embedded JPEG): what they reach.
    void Pieces(const SEntry& offsets, const SEntry& lengths, uint64_t base, bool little, bool image, bool jpeg);
    void MakerNote(const SEntry& note, uint32_t depth);
    bool Seen(uint64_t offset)
    {
        if (std::find(m_visited.begin(), m_visited.end(), offset) != m_visited.end())
            return true;
        m_visited.push_back(offset);
        return false;
    }

    CItemBytes& m_item;
    bool m_little;
    bool m_inNote = false;
    std::vector<uint64_t> m_visited;
};

bool CTiffWalk::Value(const SEntry& e, uint32_t index, bool little, uint64_t& value)
{
    const uint32_t size = TypeSize(e.type);
    if ((size != 2 && size != 4) || index >= e.count)
        return false;
    uint8_t b[4];
    if (!m_item.Read(e.value + uint64_t{index} * size, b, size))
        return false;
    value = size == 2 ? U16(b, little) : U32(b, little);
    return true;
}

void CTiffWalk::Pieces(const SEntry& offsets, const SEntry& lengths, uint64_t base, bool little, bool image,
                       bool jpeg)
{
    const uint32_t n = std::min({offsets.count, lengths.count, kMaxValues});
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t at = 0, length = 0;
        if (!Value(offsets, i, little, at) || !Value(lengths, i, little, length))
            return;
        if (length == 0) {
            openEnded = openEnded || (image && at != 0 && !m_inNote);
            continue;
        }
        imageData = true;
        Reaches(base + at + length);
        if (pieces != nullptr && !m_inNote && pieces->size() < kMaxValues)
            pieces->push_back({base + at, length, jpeg});
        if (m_item.StopRequested())
            return;
    }
}

bool CTiffWalk::Directory(uint64_t offset, uint64_t base, bool little, EDirectory kind, uint32_t depth)
{
    if (depth > kMaxDepth || m_visited.size() >= kMaxIfds || Seen(offset))
        return false;
    uint8_t countBytes[2];
    if (!m_item.Read(offset, countBytes, 2))
        return false;
    const uint32_t count = U16(countBytes, little);
    if (count == 0 || count > kMaxEntries)
        return false;
    std::vector<uint8_t> raw(size_t{count} * 12 + 4);
    if (!m_item.Read(offset + 2, raw.data(), static_cast<uint32_t>(raw.size())))
        return false;
    std::vector<SEntry> entries(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = raw.data() + size_t{i} * 12;
        SEntry& e = entries[i];
        e.tag = U16(p, little);
        e.type = U16(p + 2, little);
        e.count = U32(p + 4, little);
        // A type no TIFF defines: random bytes rather than a directory.
        if (TypeSize(e.type) == 0)
            return false;
        const uint64_t size = uint64_t{TypeSize(e.type)} * e.count;
        e.inline_ = size <= 4;
        e.value = e.inline_ ? offset + 2 + uint64_t{i} * 12 + 8 : base + U32(p + 8, little);
    }
    Reaches(offset + 2 + uint64_t{count} * 12 + 4);

    const SEntry* pair[6] = {};  // strip, tile and JPEG offsets and lengths
    bool jpegCoded = false;      // its strips or tiles are JPEG streams
    std::vector<const SEntry*> pointers;
    for (const SEntry& e : entries) {
        if (!e.inline_)
            Reaches(e.value + uint64_t{TypeSize(e.type)} * e.count);
        switch (kind) {
        case EDirectory::Tiff:
            if (e.tag == 0x010F && e.type == 2 && e.count > 1 && make.empty()) {
                char text[33] = {};
                const uint32_t n = std::min<uint32_t>(e.count, 32);
                if (m_item.Read(e.value, text, n))
                    make.assign(text, strnlen(text, n));
            } else if (e.tag == 0xC612) {
                dng = true;
            } else if (e.tag == 0x0103) {
                uint64_t compression = 0;
                // 7: JPEG streams (baseline or lossless); the older 6 need not begin as one.
                jpegCoded = Value(e, 0, little, compression) && compression == 7;
            } else if (e.tag == 0x0111 || e.tag == 0x0117 || e.tag == 0x0144 || e.tag == 0x0145 ||
                       e.tag == 0x0201 || e.tag == 0x0202) {
                const int slot = e.tag == 0x0111 ? 0 : e.tag == 0x0117 ? 1 : e.tag == 0x0144 ? 2
                               : e.tag == 0x0145 ? 3 : e.tag == 0x0201 ? 4 : 5;
                pair[slot] = &e;
            } else if (e.tag == 0x014A || e.tag == 0x8769 || e.tag == 0x8825 || e.tag == 0xA005 ||
                       e.tag == 0x8290 || e.tag == 0x927C) {
                pointers.push_back(&e);
            }
            break;
        case EDirectory::NikonNote:
            if (e.tag == 0x0011)  // the preview's directory
                pointers.push_back(&e);
            break;
        case EDirectory::OlympusNote:
            if (e.tag >= 0x2010 && e.tag <= 0x2050 && (e.tag & 0xF) == 0)  // equipment, camera settings...
                pointers.push_back(&e);
            break;
        case EDirectory::OlympusSettings:
            if (e.tag == 0x0101 || e.tag == 0x0102)  // preview start and length
                pair[e.tag == 0x0101 ? 4 : 5] = &e;
            break;
        case EDirectory::PentaxNote:
            if (e.tag == 0x0004 || e.tag == 0x0003)  // preview start and length
                pair[e.tag == 0x0004 ? 4 : 5] = &e;
            break;
        case EDirectory::PlainNote:
            break;
        }
    }
    for (int slot = 0; slot < 6; slot += 2)
        if (pair[slot] != nullptr && pair[slot + 1] != nullptr)
            Pieces(*pair[slot], *pair[slot + 1], base, little, slot < 4, slot == 4 || jpegCoded);

    for (const SEntry* e : pointers) {
        if (m_item.StopRequested())
            return true;
        if (kind == EDirectory::Tiff && e->tag == 0x927C) {
            MakerNote(*e, depth);
            continue;
        }
        const EDirectory child = kind == EDirectory::OlympusNote ? EDirectory::OlympusSettings : EDirectory::Tiff;
        const uint32_t n = std::min(e->count, kMaxSubIfds);
        for (uint32_t i = 0; i < n; ++i) {
            uint64_t at = 0;
            if (Value(*e, i, little, at))
                Directory(base + at, base, little, child, depth + 1);
        }
    }
    // The next directory of a chain (IFD0's: the thumbnail, CR2's further images).
    if (kind == EDirectory::Tiff && depth == 0) {
        const uint32_t next = U32(raw.data() + size_t{count} * 12, little);
        if (next != 0)
            Directory(base + next, base, little, kind, depth);
    }
    return true;
}

void CTiffWalk::MakerNote(const SEntry& note, uint32_t depth)
{
    // The longest header (16 bytes) and the start of a directory.
    uint8_t h[24];
    if (note.inline_ || note.count < sizeof h)
        return;
    if (!m_item.Read(note.value, h, sizeof h))
        return;
    const uint64_t at = note.value;
    m_inNote = true;
    auto starts = [&](const char* text, size_t n) { return std::equal(text, text + n, h); };
    auto order = [&](const uint8_t* b, bool& little) {
        little = b[0] == 'I' && b[1] == 'I';
        return little || (b[0] == 'M' && b[1] == 'M');
    };
    bool little = m_little;
    if (starts("Nikon\0\2", 7)) {
        // A TIFF of its own 10 bytes in: its offsets count from its header.
        if (order(h + 10, little))
            Directory(at + 10 + U32(h + 14, little), at + 10, little, EDirectory::NikonNote, depth + 1);
    } else if (starts("OLYMPUS\0", 8) || starts("OM SYSTEM\0", 10)) {
        const uint32_t skip = h[0] == 'O' && h[1] == 'M' ? 16 : 12;
        if (order(h + skip - 4, little))
            Directory(at + skip, at, little, EDirectory::OlympusNote, depth + 1);
    } else if (starts("OLYMP\0", 6)) {
        Directory(at + 8, 0, m_little, EDirectory::OlympusNote, depth + 1);
    } else if (starts("AOC\0", 4)) {
        if (order(h + 4, little) || (h[4] == ' ' && h[5] == ' '))
            Directory(at + 6, at, little, EDirectory::PentaxNote, depth + 1);
    } else if (starts("PENTAX \0", 8)) {
        if (order(h + 8, little))
            Directory(at + 10, at, little, EDirectory::PentaxNote, depth + 1);
    } else if (starts("SONY DSC \0\0\0", 12) || starts("SONY CAM \0\0\0", 12) || starts("Panasonic\0\0\0", 12)) {
        Directory(at + 12, 0, m_little, EDirectory::PlainNote, depth + 1);
    } else if (HasPrefix(make, "CANON")) {
        Directory(at, 0, m_little, EDirectory::PlainNote, depth + 1);
    }
    m_inNote = false;
}

class CTiffRawFormat : public CPictureFormat {
public:
    CTiffRawFormat()
        : m_cr2(*this, kFileTypeCr2, {"cr2"}), m_nef(*this, kFileTypeNef, {"nef", "nrw"}),
          m_arw(*this, kFileTypeArw, {"arw", "srf", "sr2"}), m_dng(*this, kFileTypeDng, {"dng"}),
          m_orf(*this, kFileTypeOrf, {"orf"}), m_rw2(*this, kFileTypeRw2, {"rw2", "rwl", "raw"}),
          m_pef(*this, kFileTypePef, {"pef"}), m_srw(*this, kFileTypeSrw, {"srw"}),
          m_kdc(*this, kFileTypeKdc, {"kdc", "dcr"}), m_gpr(*this, kFileTypeGpr, {"gpr"}),
          // A TIFF's name promises nothing: most are documents, and only a camera's are looked for.
          m_tiff(*this, kFileTypeTiff, {})
    {
    }
    FileType Type() const override { return kFileTypeTiff; }
    bool IsDecodedForDisplay() const override { return false; }
    bool UsesExtension(const std::string&) const override { return false; }  // its kinds do
    std::vector<const CPictureFormat*> Kinds() const override
    {
        return {&m_cr2, &m_nef, &m_arw, &m_dng, &m_orf, &m_rw2, &m_pef, &m_srw, &m_kdc, &m_gpr, &m_tiff};
    }
    bool MatchesSignature(const uint8_t* b, uint32_t available) const override
    {
        bool little = false;
        ESignature signature = ESignature::Tiff;
        uint32_t first = 0;
        return Header(b, available, little, signature, first);
    }
    bool MeasureLength(CClusterCursor& cursor, const uint8_t* first, SMeasure& measure) const override;

    // The byte order, kind of header and IFD0's offset of a header.
    static bool Header(const uint8_t* b, uint32_t available, bool& little, ESignature& signature, uint32_t& first)
    {
        if (available < 16)
            return false;
        little = b[0] == 'I' && b[1] == 'I';
        if (!little && !(b[0] == 'M' && b[1] == 'M'))
            return false;
        const uint32_t mark = little ? Le16(b + 2) : Be16(b + 2);
        first = little ? Le32(b + 4) : Be32(b + 4);
        if (mark == 42)
            signature = little && b[8] == 'C' && b[9] == 'R' && b[10] == 2 ? ESignature::Cr2 : ESignature::Tiff;
        else if (mark == 0x4F52 || mark == 0x5352)  // "RO", "RS" (Olympus)
            signature = ESignature::Orf;
        else if (little && mark == 0x55)  // Panasonic
            signature = ESignature::Rw2;
        else
            return false;
        return first >= 8;
    }

private:
    const CPictureFormat* KindOf(ESignature signature, const CTiffWalk& walk) const;

    CFormatKind m_cr2, m_nef, m_arw, m_dng, m_orf, m_rw2, m_pef, m_srw, m_kdc, m_gpr, m_tiff;
};

const CPictureFormat* CTiffRawFormat::KindOf(ESignature signature, const CTiffWalk& walk) const
{
    switch (signature) {
    case ESignature::Cr2: return &m_cr2;
    case ESignature::Orf: return &m_orf;
    case ESignature::Rw2: return &m_rw2;
    case ESignature::Tiff: break;
    }
    const std::string& make = walk.make;
    if (walk.dng)
        return HasPrefix(make, "GOPRO") ? &m_gpr : &m_dng;
    if (HasPrefix(make, "NIKON"))
        return &m_nef;
    if (HasPrefix(make, "SONY"))
        return &m_arw;
    if (HasPrefix(make, "PENTAX") || HasPrefix(make, "RICOH IMAGING"))
        return &m_pef;
    if (HasPrefix(make, "SAMSUNG"))
        return &m_srw;
    if (HasPrefix(make, "EASTMAN KODAK") || HasPrefix(make, "KODAK"))
        return &m_kdc;
    if (HasPrefix(make, "OLYMPUS") || HasPrefix(make, "OM DIGITAL"))
        return &m_orf;
    if (HasPrefix(make, "PANASONIC"))
        return &m_rw2;
    return &m_tiff;
}

// A maker's name as cameras write it: printable, starting with a letter.
bool IsMakerName(const std::string& make)
{
    if (make.empty() || !std::isalpha(static_cast<unsigned char>(make[0])))
        return false;
    return std::all_of(make.begin(), make.end(), [](char c) { return std::isprint(static_cast<unsigned char>(c)); });
}

bool CTiffRawFormat::MeasureLength(CClusterCursor& cursor, const uint8_t* b, SMeasure& measure) const
{
    bool little = false;
    ESignature signature = ESignature::Tiff;
    uint32_t first = 0;
    if (!Header(b, cursor.BytesPerCluster(), little, signature, first))
        return false;
    CItemBytes item(cursor);
    CTiffWalk walk(item, little);
    if (!walk.Directory(first, 0, little, EDirectory::Tiff, 0) || item.StopRequested())
        return false;
    const bool camera = signature != ESignature::Tiff || walk.dng || IsMakerName(walk.make);
    if (!camera || !walk.imageData)
        return false;
    measure.kind = KindOf(signature, walk);
    measure.complete = !walk.pastRange && !walk.openEnded;
    measure.wellFormed = measure.complete;
    measure.length = std::min(walk.furthest, item.Size());
    return true;
}

}  // namespace

bool TiffRawLayout(CClusterCursor& cursor, const uint8_t* first, STiffRawLayout& layout)
{
    bool little = false;
    ESignature signature = ESignature::Tiff;
    uint32_t ifd = 0;
    if (!CTiffRawFormat::Header(first, cursor.BytesPerCluster(), little, signature, ifd))
        return false;
    CItemBytes item(cursor);
    CTiffWalk walk(item, little);
    layout.pieces.clear();
    walk.pieces = &layout.pieces;
    if (!walk.Directory(ifd, 0, little, EDirectory::Tiff, 0) || item.StopRequested() || walk.openEnded ||
        !walk.imageData || !(signature != ESignature::Tiff || walk.dng || IsMakerName(walk.make)))
        return false;
    layout.length = walk.furthest;
    std::sort(layout.pieces.begin(), layout.pieces.end(),
              [](const STiffPiece& a, const STiffPiece& b) { return a.offset < b.offset; });
    return true;
}

bool IsTiffRawKind(const CPictureFormat* format)
{
    static const std::vector<const CPictureFormat*> kinds = TiffRawPictureFormat().Kinds();
    return format != nullptr && std::find(kinds.begin(), kinds.end(), format) != kinds.end();
}

const CPictureFormat& TiffRawPictureFormat()
{
    static const CTiffRawFormat format;
    return format;
}
