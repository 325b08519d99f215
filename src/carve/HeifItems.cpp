/*
 * Turns a HEIF meta box held in memory into a list of samples, one per non-empty extent of an
 * H.265 item. The item infos are first gathered into a map from item to type, then the item
 * locations are read field by field and matched against it. Both item tables and the decoder
 * configuration must be present, and a location table that ends early fails the whole read.
 */
#include "carve/HeifItems.h"

#include <algorithm>
#include <map>
#include <optional>

#include "carve/IsoBoxes.h"

namespace {

// Reads big-endian fields of 0, 1, 2, 4 or 8 bytes in turn, refusing to pass the end.
class CFields {
public:
    CFields(const SIsoBox& box) : m_at(box.body), m_end(box.body + box.size) {}
    bool Read(uint32_t bytes, uint64_t& value)
    {
        // A width of 0 passes and yields 0 without moving on, which is how fields the location
        // table leaves out are read.
        if (bytes != 0 && bytes != 1 && bytes != 2 && bytes != 4 && bytes != 8)
            return false;
        if (static_cast<uint64_t>(m_end - m_at) < bytes)
            return false;
        value = 0;
        for (uint32_t i = 0; i < bytes; ++i)
            value = value << 8 | m_at[i];
        m_at += bytes;
        return true;
    }

private:
    const uint8_t* m_at;
    const uint8_t* m_end;
};

// Item types by item, from the item infos.
std::map<uint64_t, uint32_t> ItemTypes(const SIsoBox& iinf)
{
    std::map<uint64_t, uint32_t> types;
    if (iinf.size < 6)
        return types;
    // The count takes 2 bytes in version 0 and 4 in later ones. It is skipped, as the entries are
    // walked to the end of the box.
    const uint64_t skip = iinf.body[0] == 0 ? 6 : 8;  // version and flags, then the count
    EachIsoBox(iinf.body + std::min(skip, iinf.size), iinf.size - std::min(skip, iinf.size), [&](const SIsoBox& infe) {
        if (infe.type != IsoTag("infe") || infe.size < 4)
            return true;
        const uint8_t version = infe.body[0];
        if (version < 2)
            return true;
        const uint64_t idBytes = version == 2 ? 2 : 4;
        // After version and flags come the id, a 2-byte protection index and the type: 12 bytes at
        // least in version 2.
        if (infe.size < 4 + idBytes + 2 + 4)
            return true;
        const uint64_t id = idBytes == 2 ? Be16(infe.body + 4) : Be32(infe.body + 4);
        types[id] = Be32(infe.body + 4 + idBytes + 2);
        return true;
    });
    return types;
}

}  // namespace

bool ReadHeifItemSamples(const uint8_t* meta, uint64_t size, std::vector<SMovieSample>& samples)
{
    samples.clear();
    if (size < 12 || size > kMaxHeifMeta || Be32(meta + 4) != IsoTag("meta") || Be32(meta) != size)
        return false;
    const SIsoBox box{meta + 8, size - 8, IsoTag("meta")};
    const auto iloc = IsoChild(box, IsoTag("iloc"), 4), iinf = IsoChild(box, IsoTag("iinf"), 4), iprp = IsoChild(box, IsoTag("iprp"), 4);
    const auto ipco = iprp ? IsoChild(*iprp, IsoTag("ipco")) : std::nullopt;
    const auto hvcC = ipco ? IsoChild(*ipco, IsoTag("hvcC")) : std::nullopt;
    if (!iloc || !iinf || !hvcC || hvcC->size <= 21)
        return false;
    // The low two bits hold the NAL length size less one, so 3 gives 4 bytes; a size of 3 is not a
    // permitted value.
    const auto lengthBytes = static_cast<uint8_t>((hvcC->body[21] & 3) + 1);
    if (lengthBytes == 3)
        return false;
    const std::map<uint64_t, uint32_t> types = ItemTypes(*iinf);
    CFields f(*iloc);
    uint64_t version = 0, flags = 0, sizes = 0, more = 0, count = 0;
    // The 24-bit flags are read as 1 and 2 bytes only to step over them.
    if (!f.Read(1, version) || version > 2 || !f.Read(1, flags) || !f.Read(2, flags) || !f.Read(1, sizes) ||
        !f.Read(1, more) || !f.Read(version < 2 ? 2 : 4, count))
        return false;
    // Each half byte is a field width: 0x44 means 4-byte offsets and 4-byte lengths.
    const auto offsetSize = static_cast<uint32_t>(sizes >> 4), lengthSize = static_cast<uint32_t>(sizes & 15);
    const auto baseSize = static_cast<uint32_t>(more >> 4);
    const auto indexSize = version == 0 ? 0u : static_cast<uint32_t>(more & 15);
    uint32_t extents = 0;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t id = 0, method = 0, reference = 0, base = 0, extentCount = 0;
        if (!f.Read(version < 2 ? 2 : 4, id) || (version > 0 && !f.Read(2, method)) || !f.Read(2, reference) ||
            !f.Read(baseSize, base) || !f.Read(2, extentCount))
            return false;
        const auto type = types.find(id);
        // Construction method 0 with data reference 0 means the offsets count from this file's
        // start; other items are still read to reach the next one.
        const bool coded = type != types.end() && type->second == IsoTag("hvc1") && (method & 15) == 0 && reference == 0;
        for (uint64_t e = 0; e < extentCount; ++e) {
            uint64_t index = 0, offset = 0, length = 0;
            // The bound counts extents over all items, coded or not.
            if (++extents > kMaxHeifExtents || !f.Read(indexSize, index) || !f.Read(offsetSize, offset) ||
                !f.Read(lengthSize, length))
                return false;
            if (coded && length != 0 && length <= ~uint32_t{0})
                samples.push_back({base + offset, static_cast<uint32_t>(length), EMovieCodec::Hevc, lengthBytes});
        }
    }
    std::sort(samples.begin(), samples.end(),
              [](const SMovieSample& a, const SMovieSample& b) { return a.offset < b.offset; });
    // Once sorted, comparing neighbours is enough to find extents that overlap; touching ones
    // pass.
    for (size_t i = 1; i < samples.size(); ++i)
        if (samples[i].offset < samples[i - 1].offset + samples[i - 1].size)
            return false;
    return !samples.empty();
}
