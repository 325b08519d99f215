#pragma once
// A PNG's framing: its signature, the chunk types the carving and the joining look at, and
// what a chunk type is (four letters).
#include <cctype>
#include <cstdint>

inline constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
inline constexpr uint32_t kPngIhdr = 0x49484452, kPngIdat = 0x49444154, kPngIend = 0x49454E44;
// More chunks than this is no picture (a large one holds a few hundred).
inline constexpr uint32_t kMaxPngChunks = 1u << 20;
inline constexpr uint32_t kMaxPngChunkLength = 0x7FFFFFFFu;

inline bool IsPngChunkType(const uint8_t* t)
{
    for (int i = 0; i < 4; ++i)
        if (!std::isalpha(t[i]))
            return false;
    return true;
}
