#pragma once
// What a JPEG's header says its coded data needs, and the stream of pieces it is read from.
#include <array>
#include <cstdint>
#include <functional>

// The bytes of a picture as a stream: `Piece(index)` gives its index-th piece (a cluster),
// every piece but the last `pieceSize` bytes long, or null when there is none.
struct SJpegByteSource {
    uint32_t pieceSize = 0;
    uint64_t size = 0;  // the stream's length in bytes
    std::function<const uint8_t*(uint32_t index)> piece;
};

// The zigzag order: the block position of each coefficient as coded.
inline constexpr std::array<uint8_t, 64> kJpegZigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

struct SJpegHuffman {
    bool present = false;
    // Codes of up to 9 bits at once: (length << 8) | symbol, 0 when longer.
    std::array<uint16_t, 512> fast{};
    std::array<int32_t, 18> maxCode{};
    std::array<int32_t, 17> valueOffset{};
    std::array<uint8_t, 256> values{};
};

struct SJpegComponent {
    uint8_t id = 0, h = 1, v = 1, quant = 0, dc = 0, ac = 0;
    uint32_t blocksWide = 0, blocksHigh = 0;  // over the whole MCU grid
    // Its blocks that hold the picture: what a scan of it alone codes.
    uint32_t ownWide = 0, ownHigh = 0;
    uint32_t edgeAt = 0;      // where its row of bottom edges begins in the state's edge row
    uint64_t blocksBefore = 0;  // the MCU grid's blocks of the components before it
};

struct SJpegHuffmanSet {
    std::array<SJpegHuffman, 4> dc{}, ac{};
};

// A progressive picture's scan: which components, which coefficients (`ss` to `se` of the
// zigzag order) and which bits of them (`al` is the point transform; `ah` the one before, 0
// on a coefficient's first scan).
struct SJpegScan {
    uint32_t count = 0;
    std::array<uint8_t, 4> component{};  // the frame's index of each
    std::array<uint8_t, 4> dc{}, ac{};   // their tables
    uint8_t ss = 0, se = 63, ah = 0, al = 0;
};

// What a picture's header says that its coded data needs.
struct SJpegTables {
    uint32_t width = 0, height = 0;
    std::array<SJpegComponent, 4> components{};
    uint32_t componentCount = 0;
    std::array<std::array<uint16_t, 64>, 4> quant{};  // in natural order
    std::array<SJpegHuffman, 4> dc{}, ac{};
    uint32_t restartInterval = 0;
    uint32_t mcusWide = 0, mcusHigh = 0;
    uint64_t dataStart = 0;  // the first byte of the first scan's coded data
    bool progressive = false;
    SJpegScan firstScan;     // a progressive picture's
    uint64_t Mcus() const { return uint64_t{mcusWide} * mcusHigh; }
    // The MCU grid's blocks of every component.
    uint64_t Blocks() const
    {
        uint64_t blocks = 0;
        for (uint32_t c = 0; c < componentCount; ++c)
            blocks += uint64_t{components[c].blocksWide} * components[c].blocksHigh;
        return blocks;
    }
};

// A progressive picture whose blocks would need more than this to keep which coefficients
// its scans have made nonzero (what a refining scan needs to read its bits) is not decoded.
inline constexpr uint64_t kMaxProgressiveHistoryBytes = 64u << 20;
