#pragma once
// JPEG structures written byte by byte, for cases an encoder never produces: segments of
// any length field, markers on cluster ends, pictures that walk but do not decode.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Fill(size_t count, uint8_t value = 0x22);
// Bytes that vary as coded data does, without an FF: no cluster of them is one value throughout.
Bytes Coded(size_t count);
// Random bytes as free space holds them, FF among them; the same for the same seed.
Bytes RandomBytes(size_t count, uint32_t seed);
// Bytes [from, to) of `bytes`, `to` cut to its end.
Bytes Slice(const Bytes& bytes, size_t from, size_t to = SIZE_MAX);
// FF and the code: a start or end of image, or a marker without a length.
Bytes Marker(uint8_t code);
inline Bytes Soi() { return Marker(0xD8); }
inline Bytes Eoi() { return Marker(0xD9); }
// FF, the code, the big-endian length field, and length - 2 filler bytes (none below 2).
Bytes Segment(uint8_t code, uint32_t lengthField, uint8_t fill = 0x11);
// A huffman-table segment holding the four standard tables: length field 418.
Bytes StandardHuffmanTables(uint32_t lengthField = 418);
// A start-of-frame segment: `code` C0 baseline, C1 extended, C2 progressive; 48 x `width`.
Bytes FrameHeader(uint8_t code = 0xC0, uint8_t precision = 8, uint16_t width = 64, uint8_t components = 3);
// A start-of-scan segment over `components` components, spectral selection `ss` to `se`.
Bytes ScanHeader(uint8_t components = 3, uint8_t ss = 0, uint8_t se = 63);
// A restart-interval segment (DRI).
Bytes RestartInterval(uint16_t mcus);
// Walks to a valid length but has no frame header, so no decoder accepts it.
Bytes UndecodableJpeg(size_t entropyBytes = 300);
