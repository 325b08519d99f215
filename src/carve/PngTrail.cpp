#include "carve/PngTrail.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>
#include <zlib.h>

#include "carve/ItemBytes.h"
#include "carve/PngChunks.h"

namespace {

// The header: the signature, then IHDR's length, type, 13 bytes of data and CRC.
constexpr uint32_t kHeaderBytes = 8 + 8 + 13 + 4;
// Rows longer than this are not compared with the rows above them.
constexpr uint64_t kMaxComparedRow = 1u << 20;
// A piece whose rows differ from the rows above them this many times more than the picture's
// own do (and by this much more) is another file's data that happened to inflate; the rows
// compared before the picture's own measure is trusted, and in a piece to judge it.
constexpr double kForeignRowRatio = 3.0;
constexpr double kForeignRowMargin = 4.0;
constexpr uint64_t kMinBaselineRows = 8, kMinPieceRows = 2;

uint8_t Paeth(int a, int b, int c)
{
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return static_cast<uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// An inflate stream that can be copied, window and all.
class CInflate {
public:
    CInflate()
    {
        m_ok = inflateInit(&m_z) == Z_OK;
    }
    CInflate(const CInflate& other) { m_ok = other.m_ok && inflateCopy(&m_z, const_cast<z_stream*>(&other.m_z)) == Z_OK; }
    CInflate& operator=(const CInflate&) = delete;
    ~CInflate()
    {
        if (m_ok)
            inflateEnd(&m_z);
    }
    bool Ok() const { return m_ok; }
    z_stream& Z() { return m_z; }

private:
    z_stream m_z{};
    bool m_ok = false;
};

}  // namespace

struct CPngTrail::SState {
    CInflate inflate;
    uint32_t own = 0;
    enum EPhase { Head, Data, Crc } phase = Head;
    std::array<uint8_t, 8> head{};
    std::array<uint8_t, 4> stored{};
    uint32_t have = 0;  // bytes of the head or of the CRC gathered
    uint32_t type = 0, left = 0, crc = 0, chunks = 0;
    bool idat = false;      // image data met
    bool idatDone = false;  // and a chunk of another kind after it
    bool ended = false;     // the image data's stream ended
    // The rows of a picture that is not interlaced: each begins with its filter type, and
    // each is unfiltered against the row above to see how much it differs from it.
    bool rowsChecked = false;
    uint64_t rowBytes = 0, height = 0, rows = 0, rowAt = 0;
    uint32_t pixelBytes = 1;
    uint8_t filter = 0;
    std::vector<uint8_t> row, above;
    // Summed differences between each row and the one above: of the pieces settled as the
    // picture's own, and of the piece at hand.
    uint64_t ownDifference = 0, ownRows = 0, difference = 0, pieceRows = 0;
};

CPngTrail::CMark::CMark() = default;
CPngTrail::CMark::~CMark() = default;
CPngTrail::CMark::CMark(CMark&&) noexcept = default;
CPngTrail::CMark& CPngTrail::CMark::operator=(CMark&&) noexcept = default;

CPngTrail::CPngTrail(uint32_t pieceSize, std::function<const uint8_t*(uint32_t index)> piece)
    : m_pieceSize(pieceSize), m_piece(std::move(piece))
{
}

CPngTrail::~CPngTrail() = default;

uint32_t CPngTrail::Own() const { return m_state ? m_state->own : 0; }

CPngTrail::CMark CPngTrail::Mark() const
{
    CMark mark;
    if (m_state)
        mark.m_state = std::make_unique<SState>(*m_state);
    return mark;
}

void CPngTrail::Return(const CMark& mark)
{
    if (mark.m_state)
        m_state = std::make_unique<SState>(*mark.m_state);
}

bool CPngTrail::Begin()
{
    m_state.reset();
    if (m_pieceSize < kHeaderBytes)
        return false;
    const uint8_t* first = m_piece(0);
    if (first == nullptr || std::memcmp(first, kPngSignature, 8) != 0 || Be32(first + 8) != 13 ||
        Be32(first + 12) != kPngIhdr)
        return false;
    const uint8_t* h = first + 16;
    const uint64_t width = Be32(h), height = Be32(h + 4);
    const uint8_t depth = h[8], colour = h[9], interlace = h[12];
    if (crc32(crc32(0, first + 12, 4), h, 13) != Be32(first + 29))
        return false;
    uint32_t channels = 0;
    switch (colour) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return false;
    }
    const bool depthFits = colour == 0 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)
                           : colour == 3 ? (depth == 1 || depth == 2 || depth == 4 || depth == 8)
                                         : (depth == 8 || depth == 16);
    if (width == 0 || height == 0 || width > kMaxPngChunkLength || height > kMaxPngChunkLength || !depthFits ||
        interlace > 1 || h[10] != 0 || h[11] != 0)
        return false;
    auto state = std::make_unique<SState>();
    if (!state->inflate.Ok())
        return false;
    state->rowsChecked = interlace == 0;
    state->rowBytes = (width * channels * depth + 7) / 8;
    state->height = height;
    state->pixelBytes = std::max<uint32_t>(1, channels * depth / 8);
    if (state->rowsChecked && state->rowBytes <= kMaxComparedRow) {
        state->row.assign(state->rowBytes, 0);
        state->above.assign(state->rowBytes, 0);
    }
    m_state = std::move(state);
    return true;
}

namespace {

// The inflated bytes `out` of the rows: each row's first byte is its filter type (0 to 4),
// there are as many rows as the header says, and each whole row is compared with the one above.
bool TakeRows(CPngTrail::SState& s, const uint8_t* out, uint64_t produced)
{
    const uint64_t row = s.rowBytes + 1;
    if (s.row.empty()) {
        for (uint64_t at = (row - s.rowAt) % row; at < produced; at += row) {
            if (out[at] > 4 || s.rows >= s.height)
                return false;
            ++s.rows;
        }
        s.rowAt = (s.rowAt + produced) % row;
        return true;
    }
    const uint32_t bpp = s.pixelBytes;
    for (uint64_t i = 0; i < produced; ++i) {
        if (s.rowAt == 0) {
            if (out[i] > 4 || s.rows >= s.height)
                return false;
            s.filter = out[i];
            s.rowAt = 1;
            continue;
        }
        const uint64_t x = s.rowAt - 1;
        const int a = x >= bpp ? s.row[x - bpp] : 0, b = s.above[x], c = x >= bpp ? s.above[x - bpp] : 0;
        int v = out[i];
        switch (s.filter) {
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += Paeth(a, b, c); break;
        default: break;
        }
        s.row[x] = static_cast<uint8_t>(v);
        if (++s.rowAt <= s.rowBytes)
            continue;
        s.rowAt = 0;
        if (s.rows > 0) {
            uint64_t sum = 0;
            for (uint64_t k = 0; k < s.rowBytes; ++k)
                sum += static_cast<uint64_t>(std::abs(int{s.row[k]} - int{s.above[k]}));
            s.difference += sum / s.rowBytes;
            ++s.pieceRows;
        }
        ++s.rows;
        std::swap(s.row, s.above);
    }
    return true;
}

// Takes `count` bytes of the stream into `s`, through what they are in the chunk at hand.
// False when they cannot be the picture's own; `whole` when the end chunk was completed, with
// `used` the bytes taken through it.
bool Take(CPngTrail::SState& s, const uint8_t* bytes, uint32_t count, bool& whole, uint32_t& used)
{
    uint32_t i = 0;
    std::array<uint8_t, 16384> out;
    // Gathers `want` bytes of a chunk's head or CRC into `into`, across pieces: true once all
    // are there.
    auto gather = [&](uint8_t* into, uint32_t want) {
        const uint32_t n = std::min(count - i, want - s.have);
        std::memcpy(into + s.have, bytes + i, n);
        s.have += n;
        i += n;
        if (s.have < want)
            return false;
        s.have = 0;
        return true;
    };
    while (i < count) {
        switch (s.phase) {
        case CPngTrail::SState::Head: {
            if (!gather(s.head.data(), 8))
                break;
            const uint32_t length = Be32(s.head.data());
            s.type = Be32(s.head.data() + 4);
            if (length > kMaxPngChunkLength || ++s.chunks > kMaxPngChunks || !IsPngChunkType(s.head.data() + 4) ||
                s.type == kPngIhdr || (s.type == kPngIend && length != 0))
                return false;
            if (s.type == kPngIdat) {
                if (s.idatDone || s.ended)
                    return false;  // image data comes in consecutive chunks, its stream in them
                s.idat = true;
            } else if (s.idat) {
                s.idatDone = true;
            }
            s.crc = static_cast<uint32_t>(crc32(0, s.head.data() + 4, 4));
            s.left = length;
            s.phase = length > 0 ? CPngTrail::SState::Data : CPngTrail::SState::Crc;
            break;
        }
        case CPngTrail::SState::Data: {
            const uint32_t n = std::min(count - i, s.left);
            s.crc = static_cast<uint32_t>(crc32(s.crc, bytes + i, n));
            if (s.type == kPngIdat) {
                if (s.ended)
                    return false;  // data after the image data's stream ended
                z_stream& z = s.inflate.Z();
                z.next_in = const_cast<Bytef*>(bytes + i);
                z.avail_in = n;
                while (z.avail_in > 0 && !s.ended) {
                    z.next_out = out.data();
                    z.avail_out = static_cast<uInt>(out.size());
                    const int ret = inflate(&z, Z_NO_FLUSH);
                    if (ret != Z_OK && ret != Z_STREAM_END && ret != Z_BUF_ERROR)
                        return false;
                    const uint64_t produced = out.size() - z.avail_out;
                    if (s.rowsChecked && !TakeRows(s, out.data(), produced))
                        return false;
                    if (ret == Z_STREAM_END)
                        s.ended = true;
                    else if (ret == Z_BUF_ERROR || (produced == 0 && z.avail_in > 0))
                        break;
                }
                if (z.avail_in > 0)
                    return false;  // bytes after the stream's end
            }
            s.left -= n;
            i += n;
            if (s.left == 0)
                s.phase = CPngTrail::SState::Crc;
            break;
        }
        case CPngTrail::SState::Crc: {
            if (!gather(s.stored.data(), 4))
                break;
            s.phase = CPngTrail::SState::Head;
            if (Be32(s.stored.data()) != s.crc)
                return false;
            if (s.type == kPngIend) {
                // Whole only with its image data: its stream ended, every row there.
                if (!s.ended || (s.rowsChecked && (s.rows != s.height || s.rowAt != 0)))
                    return false;
                whole = true;
                used = i;
                return true;
            }
            break;
        }
        }
    }
    return true;
}

}  // namespace

CPngTrail::SFollow CPngTrail::Follow(uint32_t pieces)
{
    SFollow result;
    if (!m_state)
        return result;
    for (uint32_t i = m_state->own; i < pieces; ++i) {
        const uint8_t* piece = m_piece(i);
        if (piece == nullptr)
            break;
        // On a copy: the state stays at the last own piece's end when this one fails.
        auto next = std::make_unique<SState>(*m_state);
        const uint32_t from = i == 0 ? kHeaderBytes : 0;
        bool whole = false;
        uint32_t used = 0;
        if (!next->inflate.Ok() || !Take(*next, piece + from, m_pieceSize - from, whole, used))
            break;
        // Its rows must go on from the picture's own as the picture's own rows do.
        if (next->ownRows >= kMinBaselineRows && next->pieceRows >= kMinPieceRows) {
            const double own = static_cast<double>(next->ownDifference) / static_cast<double>(next->ownRows);
            const double here = static_cast<double>(next->difference) / static_cast<double>(next->pieceRows);
            if (here > std::max(own * kForeignRowRatio, own + kForeignRowMargin))
                break;
        }
        next->ownDifference += next->difference;
        next->ownRows += next->pieceRows;
        next->difference = next->pieceRows = 0;
        next->own = i + 1;
        m_state = std::move(next);
        if (whole) {
            result.verdict = EVerdict::Whole;
            result.length = uint64_t{i} * m_pieceSize + from + used;
            result.own = m_state->own;
            return result;
        }
    }
    result.own = m_state->own;
    return result;
}
