// ISO base media files: MP4, QuickTime MOV, 3GP and M4V films, HEIF/HEIC and AVIF pictures,
// Canon CR3. A file is a run of top-level boxes, each a 32-bit big-endian size (1: a 64-bit
// size follows the type; 0: the box runs to the end of the file) and a four-character type.
// It begins with an `ftyp` box whose brands say which kind it is or, as older QuickTime
// cameras write them, straight with a movie, data or padding box. Its length is the run of
// boxes up to the first thing that is not one, or up to the box that begins the next file.
#include <array>
#include <cctype>

#include "carve/ClusterCursor.h"
#include "carve/FormatKind.h"
#include "carve/IsoBoxes.h"
#include "carve/ItemBytes.h"
#include "carve/PictureFormat.h"

namespace {


constexpr uint32_t kFtyp = IsoTag("ftyp"), kStyp = IsoTag("styp"), kMoov = IsoTag("moov"), kMdat = IsoTag("mdat"),
                   kMeta = IsoTag("meta"), kMoof = IsoTag("moof"), kWide = IsoTag("wide"), kFree = IsoTag("free"),
                   kSkip = IsoTag("skip"), kHdlr = IsoTag("hdlr");

// A file this many top-level boxes long is not believed (a fragmented film of an hour has
// a few thousand).
constexpr uint32_t kMaxBoxes = 1u << 16;
// Children of a movie or meta box looked at to see that they fill it.
constexpr uint32_t kMaxChildren = 4096;
// An ftyp box holds a few brands; more than this is no ftyp.
constexpr uint32_t kMaxFtypBytes = 1024;

// Box types and brands are four printable characters: letters, digits, spaces after the first.
bool IsFourCc(uint32_t type)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int c = static_cast<int>((type >> shift) & 0xFF);
        if (!(std::isalnum(c) || (c == ' ' && shift != 24)))
            return false;
    }
    return true;
}

// Top-level boxes a file's second box may be when its first is not `ftyp`: proof that a
// QuickTime start is one rather than the inside of something else.
bool IsKnownTopLevelBox(uint32_t type)
{
    static constexpr std::array kKnown = {kMoov, kMdat, kWide, kFree, kSkip, kMeta, IsoTag("udta"), IsoTag("uuid"),
                                          IsoTag("pnot"), IsoTag("PICT"), IsoTag("pdin"), kMoof, IsoTag("mfra"),
                                          IsoTag("sidx")};
    for (uint32_t known : kKnown)
        if (type == known)
            return true;
    return false;
}

// What a QuickTime file without `ftyp` may begin with.
bool IsQuickTimeStart(uint32_t type) { return type == kMoov || type == kMdat || type == kWide || type == kFree || type == kSkip; }

struct SBoxHeader {
    uint64_t size = 0;    // the whole box, header included; 0: to the end of the file
    uint32_t type = 0;
    uint32_t header = 8;  // 16 with a 64-bit size
};

// The box header at `at`, or false when the bytes there are no box header.
bool ReadBoxHeader(CItemBytes& item, uint64_t at, SBoxHeader& box)
{
    uint8_t b[16];
    if (!item.Read(at, b, 8))
        return false;
    box.type = Be32(b + 4);
    box.header = 8;
    const uint32_t size = Be32(b);
    if (!IsFourCc(box.type) || (size >= 2 && size < 8))
        return false;
    box.size = size;
    if (size == 1) {
        if (!item.Read(at + 8, b + 8, 8))
            return false;
        box.size = Be64(b + 8);
        box.header = 16;
        if (box.size < 16)
            return false;
    }
    return true;
}

// Whether the children of the container box at `at` fill it: each one a box inside it, up
// to its end (a few bytes of padding aside). `skip` bytes (a full box's version and flags)
// come first. `first`, when not 0, is the type the first child must have.
bool ChildrenFill(CItemBytes& item, uint64_t at, const SBoxHeader& parent, uint32_t skip, uint32_t first)
{
    if (parent.size < uint64_t{parent.header} + skip + 8)
        return false;
    const uint64_t end = at + parent.size;
    uint64_t pos = at + parent.header + skip;
    for (uint32_t n = 0; n < kMaxChildren && end - pos >= 8; ++n) {
        SBoxHeader child;
        if (!ReadBoxHeader(item, pos, child) || child.size == 0 || child.size > end - pos)
            return false;
        if (n == 0 && first != 0 && child.type != first)
            return false;
        pos += child.size;
    }
    return end - pos < 8;
}

class CIsoMediaFormat : public CPictureFormat {
public:
    CIsoMediaFormat()
        : m_mp4(*this, kFileTypeMp4, {"mp4"}), m_mov(*this, kFileTypeMov, {"mov", "qt"}),
          m_3gp(*this, kFileType3gp, {"3gp", "3g2"}), m_m4v(*this, kFileTypeM4v, {"m4v"}),
          m_heic(*this, kFileTypeHeic, {"heic", "heif", "hif"}), m_avif(*this, kFileTypeAvif, {"avif"}),
          m_cr3(*this, kFileTypeCr3, {"cr3"})
    {
    }
    FileType Type() const override { return kFileTypeMp4; }
    bool IsDecodedForDisplay() const override { return false; }
    bool UsesExtension(const std::string&) const override { return false; }  // its kinds do
    std::vector<const CPictureFormat*> Kinds() const override
    {
        return {&m_mp4, &m_mov, &m_3gp, &m_m4v, &m_heic, &m_avif, &m_cr3};
    }
    bool MatchesSignature(const uint8_t* b, uint32_t available) const override;
    bool MeasureLength(CClusterCursor& cursor, const uint8_t* first, SMeasure& measure) const override;

private:
    const CPictureFormat* KindOfBrands(CItemBytes& item, const SBoxHeader& ftyp) const;

    CFormatKind m_mp4, m_mov, m_3gp, m_m4v, m_heic, m_avif, m_cr3;
};

bool CIsoMediaFormat::MatchesSignature(const uint8_t* b, uint32_t available) const
{
    if (available < 16)
        return false;
    const uint32_t size = Be32(b);
    const uint32_t type = Be32(b + 4);
    if (type == kFtyp)
        return size >= 16 && size <= kMaxFtypBytes && size % 4 == 0 && IsFourCc(Be32(b + 8));
    if (!IsQuickTimeStart(type))
        return false;
    if (type == kWide)
        return size == 8 && IsKnownTopLevelBox(Be32(b + 12));
    if (type == kMoov)  // a movie box opens with its header box, inside it
        return size >= 16 && Be32(b + 8) >= 8 && Be32(b + 8) <= size - 8 && IsFourCc(Be32(b + 12));
    if (size == 1)
        return Be32(b + 8) != 0 || Be32(b + 12) >= 16;  // a 64-bit size
    return size >= 8;
}

// The kind the ftyp box's brands name: its major brand when that names one, else the first
// compatible brand that does; a generic HEIF brand makes a HEIC, anything else an MP4. Null
// for brands of sound alone.
const CPictureFormat* CIsoMediaFormat::KindOfBrands(CItemBytes& item, const SBoxHeader& ftyp) const
{
    uint8_t b[kMaxFtypBytes];
    const auto size = static_cast<uint32_t>(ftyp.size);
    if (!item.Read(0, b, size))
        return nullptr;
    auto specific = [&](uint32_t brand) -> const CPictureFormat* {
        if (brand == IsoTag("qt  "))
            return &m_mov;
        if ((brand >> 8) == (IsoTag("3gp ") >> 8) || (brand >> 8) == (IsoTag("3g2 ") >> 8))
            return &m_3gp;
        if (brand == IsoTag("M4V ") || brand == IsoTag("M4VH") || brand == IsoTag("M4VP"))
            return &m_m4v;
        for (uint32_t heic : {IsoTag("heic"), IsoTag("heix"), IsoTag("hevc"), IsoTag("hevx"), IsoTag("heim"), IsoTag("heis"),
                              IsoTag("hevm"), IsoTag("hevs")})
            if (brand == heic)
                return &m_heic;
        if (brand == IsoTag("avif") || brand == IsoTag("avis"))
            return &m_avif;
        if (brand == IsoTag("crx "))
            return &m_cr3;
        return nullptr;
    };
    const uint32_t major = Be32(b + 8);
    if (major == IsoTag("M4A ") || major == IsoTag("M4B ") || major == IsoTag("M4P ") || major == IsoTag("F4A ") ||
        major == IsoTag("F4B "))
        return nullptr;
    if (const CPictureFormat* kind = specific(major))
        return kind;
    bool heif = major == IsoTag("mif1") || major == IsoTag("msf1");
    for (uint32_t at = 16; at + 4 <= size; at += 4) {
        const uint32_t brand = Be32(b + at);
        if (const CPictureFormat* kind = specific(brand))
            return kind;
        heif = heif || brand == IsoTag("mif1") || brand == IsoTag("msf1");
    }
    return heif ? &m_heic : &m_mp4;
}

bool CIsoMediaFormat::MeasureLength(CClusterCursor& cursor, const uint8_t*, SMeasure& measure) const
{
    CItemBytes item(cursor);
    SBoxHeader first;
    if (!ReadBoxHeader(item, 0, first) || first.size == 0 || first.size > item.Size())
        return false;
    if (first.type == kFtyp) {
        if (first.size < 16 || first.size > kMaxFtypBytes || first.size % 4 != 0)
            return false;
        measure.kind = KindOfBrands(item, first);
        if (measure.kind == nullptr)
            return false;
    } else {
        // No ftyp: a QuickTime film, if what follows its first box is a box such a film holds.
        SBoxHeader second;
        if (!IsQuickTimeStart(first.type) || !ReadBoxHeader(item, first.size, second) ||
            !IsKnownTopLevelBox(second.type))
            return false;
        measure.kind = &m_mov;
    }

    bool moov = false, meta = false, mdat = false, sound = true;
    uint32_t previous = 0;
    uint64_t pos = 0;
    uint32_t n = 0;
    for (; n < kMaxBoxes && pos < item.Size(); ++n) {
        SBoxHeader box;
        if (!ReadBoxHeader(item, pos, box))
            break;  // the first thing that is not a box ends the file
        // A box that can only begin a file, or a second movie, ends this one; so does a data
        // box after the movie and its data (a film holds one, unless in fragments).
        if (n > 0 && (box.type == kFtyp || box.type == kStyp || (box.type == kMoov && moov) ||
                      (box.type == kMeta && meta) || (box.type == kMdat && moov && mdat && previous != kMoof) ||
                      (box.type == kWide && moov && mdat)))
            break;
        if (box.size == 0 || box.size > item.Size() - pos) {
            // Runs to the end of the file, or claims more than the range holds: where it
            // really ends is not known.
            measure.length = item.Size();
            measure.complete = measure.wellFormed = false;
            return !item.StopRequested();
        }
        if (box.type == kMoov) {
            moov = true;
            sound = sound && ChildrenFill(item, pos, box, 0, 0);
        } else if (box.type == kMeta) {
            meta = true;
            // A full box (version and flags first) in HEIF; QuickTime's has none.
            sound = sound && (ChildrenFill(item, pos, box, 4, kHdlr) || ChildrenFill(item, pos, box, 0, kHdlr));
        } else if (box.type == kMdat) {
            mdat = true;
        }
        previous = box.type;
        pos += box.size;
    }
    if (item.StopRequested())
        return false;
    measure.length = pos;
    measure.complete = n < kMaxBoxes;
    const FileType type = measure.kind->Type();
    const bool picture = type == kFileTypeHeic || type == kFileTypeAvif;
    measure.wellFormed = measure.complete && sound && (picture ? meta : moov && mdat);
    return true;
}

}  // namespace

const CPictureFormat& IsoMediaPictureFormat()
{
    static const CIsoMediaFormat format;
    return format;
}
