/*
 * Turns the sample tables of a movie box into a list of video samples sorted by offset, then walks
 * that list to check that the film's bytes fit it. ReadMovieSamples gathers the samples track by
 * track, leaving out a track whose tables don't hold together or whose codec isn't judged.
 * CMovieFilmWalk takes such a list: a caller reads BytesDue bytes at At and hands them to Step,
 * which judges them and moves on by a sample or a NAL unit. The walk relies on the list's order
 * and ends at the movie box, or after the last sample when there is none.
 */
#include "carve/MovieSamples.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "carve/IsoBoxes.h"

namespace {

// The codec of a track's first sample description, and its NAL length size.
bool CodecOf(const SIsoBox& stsd, EMovieCodec& codec, uint8_t& lengthBytes)
{
    // A full box: version and flags, the entry count, then the entries.
    if (stsd.size < 16)
        return false;
    // The size is at least 16 here, so the subtraction cannot wrap.
    const SIsoBox entries{stsd.body + 8, stsd.size - 8, 0};
    std::optional<SIsoBox> entry;
    EachIsoBox(entries.body, entries.size, [&](const SIsoBox& box) {
        entry = box;
        return false;
    });
    // A visual sample entry's fields before its own boxes.
    constexpr uint64_t kVisualFields = 78;
    // Sizes are those of a box's body, without its header. A shorter entry would have no room for
    // the child boxes searched for below.
    if (!entry || entry->size < kVisualFields)
        return false;
    const uint32_t type = entry->type;
    if (type == IsoTag("jpeg") || type == IsoTag("mjpa") || type == IsoTag("mjpb")) {
        codec = EMovieCodec::Jpeg;
        lengthBytes = 0;
        return true;
    }
    if (type == IsoTag("mp4v") || type == IsoTag("s263") || type == IsoTag("h263")) {
        codec = type == IsoTag("mp4v") ? EMovieCodec::Mpeg4Visual : EMovieCodec::H263;
        lengthBytes = 0;
        return true;
    }
    const bool avc = type == IsoTag("avc1") || type == IsoTag("avc3");
    const bool hevc = type == IsoTag("hvc1") || type == IsoTag("hev1");
    if (!avc && !hevc)
        return false;
    const std::optional<SIsoBox> config = IsoChild(*entry, avc ? IsoTag("avcC") : IsoTag("hvcC"), kVisualFields);
    // Where the configuration record keeps the NAL length size, in the low two bits and less one:
    // a byte of FF gives 3 + 1 = 4.
    const uint64_t at = avc ? 4 : 21;
    if (!config || config->size <= at)
        return false;
    codec = avc ? EMovieCodec::Avc : EMovieCodec::Hevc;
    lengthBytes = static_cast<uint8_t>((config->body[at] & 3) + 1);
    // The two bits can also say 3, a length size neither codec allows, so the track is refused.
    return lengthBytes != 3;
}

// The samples of one track, when it is video in a codec we judge.
bool TrackSamples(const SIsoBox& trak, std::vector<SMovieSample>& samples)
{
    const auto mdia = IsoChild(trak, IsoTag("mdia"));
    const auto hdlr = mdia ? IsoChild(*mdia, IsoTag("hdlr")) : std::nullopt;
    if (!hdlr || hdlr->size < 12 || Be32(hdlr->body + 8) != IsoTag("vide"))
        return false;
    const auto minf = IsoChild(*mdia, IsoTag("minf"));
    const auto stbl = minf ? IsoChild(*minf, IsoTag("stbl")) : std::nullopt;
    if (!stbl)
        return false;
    const auto stsd = IsoChild(*stbl, IsoTag("stsd")), stsz = IsoChild(*stbl, IsoTag("stsz")), stsc = IsoChild(*stbl, IsoTag("stsc"));
    const auto stco = IsoChild(*stbl, IsoTag("stco")), co64 = IsoChild(*stbl, IsoTag("co64"));
    EMovieCodec codec{};
    uint8_t lengthBytes = 0;
    // CodecOf comes last, since it dereferences stsd, which must first be known to exist.
    if (!stsd || !stsz || !stsc || (!stco && !co64) || !CodecOf(*stsd, codec, lengthBytes))
        return false;
    // Sizes: one for all, or a table.
    if (stsz->size < 12)
        return false;
    const uint32_t fixed = Be32(stsz->body + 4), count = Be32(stsz->body + 8);
    // The product is taken in 64 bits so that a huge count cannot wrap past the check: 100 samples
    // without a common size need 12 + 400 bytes.
    if (count > kMaxMovieSamples || (fixed == 0 && stsz->size < 12 + uint64_t{count} * 4))
        return false;
    auto sizeOf = [&](uint32_t i) { return fixed != 0 ? fixed : Be32(stsz->body + 12 + uint64_t{i} * 4); };
    // Chunk offsets.
    const SIsoBox& offsets = stco ? *stco : *co64;
    const uint32_t width = stco ? 4 : 8;
    if (offsets.size < 8)
        return false;
    const uint32_t chunks = Be32(offsets.body + 4);
    if (offsets.size < 8 + uint64_t{chunks} * width)
        return false;
    auto offsetOf = [&](uint32_t i) {
        const uint8_t* at = offsets.body + 8 + uint64_t{i} * width;
        return width == 4 ? uint64_t{Be32(at)} : Be64(at);
    };
    // Samples per chunk, by runs of chunks.
    if (stsc->size < 8)
        return false;
    const uint32_t runs = Be32(stsc->body + 4);
    if (runs == 0 || stsc->size < 8 + uint64_t{runs} * 12)
        return false;
    uint32_t sample = 0;
    for (uint32_t r = 0; r < runs && sample < count; ++r) {
        const uint8_t* entry = stsc->body + 8 + uint64_t{r} * 12;
        const uint32_t first = Be32(entry), perChunk = Be32(entry + 4);
        // A run lasts until the next run's first chunk, the last one through the final chunk. With
        // 6 chunks and runs (1, 3 samples) and (5, 2 samples), chunks 1 to 4 hold 3 each and
        // chunks 5 and 6 hold 2.
        const uint32_t next = r + 1 < runs ? Be32(entry + 12) : chunks + 1;
        // Chunk numbers start at 1. These bounds keep offsetOf(chunk - 1) inside the offset table.
        if (first == 0 || next < first || next > chunks + 1 || perChunk == 0)
            return false;
        for (uint32_t chunk = first; chunk < next && sample < count; ++chunk) {
            // A chunk's samples lie back to back: from 1000, sizes 300 and 200 give offsets 1000
            // and 1300.
            uint64_t at = offsetOf(chunk - 1);
            for (uint32_t k = 0; k < perChunk && sample < count; ++k, ++sample) {
                const uint32_t size = sizeOf(sample);
                if (samples.size() >= kMaxMovieSamples)
                    return false;
                samples.push_back({at, size, codec, lengthBytes});
                at += size;
            }
        }
    }
    // Chunks that run out before the promised count make the track unsound; surplus chunks are
    // ignored.
    return sample == count;
}

}  // namespace

bool ReadMovieSamples(const uint8_t* moov, uint64_t size, std::vector<SMovieSample>& samples)
{
    samples.clear();
    // The box's own 32-bit size must equal the bytes given, so a box with a 64-bit size field is
    // refused.
    if (size < 8 || size > kMaxMovieBox || Be32(moov + 4) != IsoTag("moov") || Be32(moov) != size)
        return false;
    const SIsoBox box{moov + 8, size - 8, IsoTag("moov")};
    bool sound = EachIsoBox(box.body, box.size, [&](const SIsoBox& child) {
        if (child.type == IsoTag("trak")) {
            // A track can fail after some samples were added, so it fills its own list, which is
            // dropped then.
            std::vector<SMovieSample> track;
            if (TrackSamples(child, track))
                samples.insert(samples.end(), track.begin(), track.end());
        }
        return true;
    });
    // Several tracks can interleave in the file, while the walk moves forward through offsets.
    std::sort(samples.begin(), samples.end(),
              [](const SMovieSample& a, const SMovieSample& b) { return a.offset < b.offset; });
    // Samples never overlap.
    for (size_t i = 1; i < samples.size() && sound; ++i)
        sound = samples[i].offset >= samples[i - 1].offset + samples[i - 1].size;
    // Samples that touch are accepted. After an overlap the list stays filled, so the result must
    // be checked before using it.
    return sound && !samples.empty();
}

CMovieFilmWalk::CMovieFilmWalk(std::vector<SMovieSample> samples, uint64_t moovAt, uint64_t moovSize)
    : m_samples(std::move(samples)), m_moovAt(moovAt), m_moovSize(moovSize)
{
    if (!m_samples.empty())
        m_at = m_samples.front().offset;
}

uint64_t CMovieFilmWalk::At() const { return m_index < m_samples.size() ? m_at : m_moovAt; }

uint32_t CMovieFilmWalk::BytesDue() const
{
    if (m_done)
        return 0;
    if (m_index >= m_samples.size())
        return m_moovSize == 0 ? 0 : 8;
    const SMovieSample& s = m_samples[m_index];
    const uint32_t want = s.codec == EMovieCodec::Jpeg ? 3 : s.codec == EMovieCodec::Mpeg4Visual || s.codec == EMovieCodec::H263 ? 4 : s.lengthBytes + 2u;
    // Near a sample's end fewer bytes are due. Step never moves past that end, so the difference
    // cannot wrap.
    return static_cast<uint32_t>(std::min<uint64_t>(want, s.offset + s.size - m_at));
}

// A Foreign result changes nothing: At still gives the refused place.
EFilmStep CMovieFilmWalk::Step(const uint8_t* b, uint32_t count)
{
    if (m_done)
        return EFilmStep::End;
    if (m_index >= m_samples.size() && m_moovSize == 0) {
        m_done = true;  // a picture's data: it ends after its last item
        return EFilmStep::End;
    }
    if (m_index >= m_samples.size()) {
        // The movie box, where the data ends.
        if (count < 8 || Be32(b) != m_moovSize || Be32(b + 4) != IsoTag("moov"))
            return EFilmStep::Foreign;
        m_previous = m_moovAt;
        m_done = true;
        return EFilmStep::End;
    }
    const SMovieSample& s = m_samples[m_index];
    const uint64_t end = s.offset + s.size;
    // The other codecs take a whole sample in one step; a NAL unit shortens this below.
    uint64_t next = end;
    if (s.codec == EMovieCodec::Jpeg) {
        if (count < 3 || b[0] != 0xFF || b[1] != 0xD8 || b[2] != 0xFF)
            return EFilmStep::Foreign;
    } else if (s.codec == EMovieCodec::Mpeg4Visual) {
        // A frame (B6), a group of frames (B3), the stream's (B0) or an object's (00-2F) headers.
        if (count < 4 || b[0] != 0 || b[1] != 0 || b[2] != 1 || !(b[3] <= 0x2F || b[3] == 0xB0 || b[3] == 0xB3 || b[3] == 0xB6))
            return EFilmStep::Foreign;
    } else if (s.codec == EMovieCodec::H263) {
        // The picture start code: 22 bits, 0000 0000 0000 0000 1000 00.
        if (count < 3 || b[0] != 0 || b[1] != 0 || (b[2] & 0xFC) != 0x80)
            return EFilmStep::Foreign;
    } else {
        const uint32_t lb = s.lengthBytes;
        if (count < lb + 1u)
            return EFilmStep::Foreign;
        uint64_t length = 0;
        for (uint32_t i = 0; i < lb; ++i)
            length = length << 8 | b[i];
        const uint8_t nal = b[lb];
        // The NAL header's forbidden bit is zero; H.265's second byte has a temporal id.
        const bool header = (nal & 0x80) == 0 && (s.codec == EMovieCodec::Hevc
                                                      ? count >= lb + 2u && (b[lb + 1] & 7) != 0
                                                      : (nal & 0x1F) != 0);
        // The unit must end within its sample. With 4 length bytes saying 10, the next unit begins
        // 14 bytes on.
        if (length == 0 || !header || m_at + lb + length > end)
            return EFilmStep::Foreign;
        next = m_at + lb + length;
    }
    m_previous = m_at;
    m_at = next;
    // A sample is finished when its units fill it exactly. The jump to the next one's offset
    // passes over whatever lies between them.
    if (m_at == end) {
        ++m_index;
        if (m_index < m_samples.size())
            m_at = m_samples[m_index].offset;
    }
    return EFilmStep::Taken;
}
