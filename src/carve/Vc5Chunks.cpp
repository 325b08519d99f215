#include "carve/Vc5Chunks.h"

#include <cstddef>

namespace {

// The tags outside chunks are small numbers (a picture's width, a channel's or subband's
// number); the chunk tags carry their bits above these.
constexpr uint32_t kMaxPlainTag = 0x200;
constexpr uint32_t kSmallChunk = 0x4000, kLargeChunk = 0x2000;
// Chunks inside chunks: channels, subbands, codeblocks.
constexpr size_t kMaxDepth = 8;

}  // namespace

CVc5Walk::CVc5Walk(uint64_t length) : m_length(length) { m_ends.push_back(length); }

void CVc5Walk::Step(const uint8_t* segment)
{
    const auto tag = static_cast<int16_t>(static_cast<uint16_t>(segment[0] << 8 | segment[1]));
    const uint32_t value = uint32_t{segment[2]} << 8 | segment[3];
    const uint32_t t = tag < 0 ? static_cast<uint32_t>(-int32_t{tag}) : static_cast<uint32_t>(tag);
    uint64_t after = m_next + 4;
    if ((t & kLargeChunk) != 0) {
        const uint64_t end = after + 4 * (uint64_t{t & 0xFF} << 16 | value);
        if (end > m_ends.back() || m_ends.size() >= kMaxDepth) {
            m_step = EStep::Broken;
            return;
        }
        if ((t & kSmallChunk) != 0)
            after = end;  // a codeblock: coded data, no segments
        else
            m_ends.push_back(end);
    } else if ((t & kSmallChunk) != 0) {
        after += 4 * uint64_t{value};
    } else if (t >= kMaxPlainTag) {
        m_step = EStep::Broken;
        return;
    }
    if (after > m_ends.back()) {
        m_step = EStep::Broken;
        return;
    }
    m_last = m_next;
    m_next = after;
    // Chunks that end here end together; the picture's own end ends the walk.
    while (m_ends.size() > 1 && m_next == m_ends.back())
        m_ends.pop_back();
    if (m_next == m_length)
        m_step = EStep::Done;
}
