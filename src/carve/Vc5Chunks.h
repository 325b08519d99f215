#pragma once
// The chunks of a VC-5 coded picture (a GoPro RAW's tile): "VC-5", then 4-byte segments, each
// a 16-bit tag (negative for an optional one) and a 16-bit value, big-endian. A tag with bit
// 0x4000 is a small chunk of `value` segments; one with bit 0x2000 a large chunk, of
// ((tag & 0xFF) << 16 | value) segments, that holds segments of its own (a channel, one
// subband of it); one with both a codeblock, the coded data itself. Every chunk ends exactly
// where the one holding it does, the last at the picture's end. Walked as the picture's bytes
// come, along a guessed layout: a segment where one is due that is no tag of the stream, or
// a chunk that runs past the one holding it, shows that the bytes there are not its own.
#include <cstdint>
#include <vector>

inline constexpr uint8_t kVc5Magic[4] = {'V', 'C', '-', '5'};

class CVc5Walk {
public:
    enum class EStep { Going, Done, Broken };
    // A walk of the picture `length` bytes long, past its 4-byte magic.
    explicit CVc5Walk(uint64_t length);

    // Walks every segment that lies whole in the first `available` bytes; `read(offset, out)`
    // copies the 4 bytes at `offset` from the picture's start and returns false when it
    // cannot. Done when the last chunk ended at the picture's end.
    template <class Read>
    EStep Walk(uint64_t available, Read&& read)
    {
        uint8_t segment[4];
        while (m_step == EStep::Going && m_next + 4 <= available) {
            if (!read(m_next, segment))
                return m_step = EStep::Broken;
            Step(segment);
        }
        if (m_step == EStep::Going && available >= m_length)
            m_step = EStep::Broken;  // the picture ended before its chunks did
        return m_step;
    }
    EStep State() const { return m_step; }
    // Where the next segment is due, and where the last one that held began: when the walk
    // broke, the bytes not the picture's own begin after the one and up to the other.
    uint64_t Next() const { return m_next; }
    uint64_t Last() const { return m_last; }

private:
    void Step(const uint8_t* segment);

    uint64_t m_length;
    uint64_t m_next = 4;
    uint64_t m_last = 0;
    std::vector<uint64_t> m_ends;  // of the chunks walked into, innermost last
    EStep m_step = EStep::Going;
};
