#pragma once
// The marker segments of a JPEG read from its stream of pieces: the header before the first
// scan, and a progressive picture's segments between its scans.
#include <cstdint>

#include "carve/JpegBits.h"
#include "carve/JpegTables.h"

// The stream read byte by byte from `at`, up to `limit` (and its end).
class CJpegSegmentReader {
public:
    CJpegSegmentReader(const SJpegByteSource& source, uint64_t at, uint64_t limit)
        : m_source(source), m_pieces(source), m_at(at), m_limit(limit < source.size ? limit : source.size)
    {
    }
    bool Byte(uint8_t& b)
    {
        if (m_at >= m_limit || !m_pieces.ByteAt(m_at, b)) {
            m_short = true;
            return false;
        }
        ++m_at;
        return true;
    }
    bool Word(uint32_t& w)
    {
        uint8_t a = 0, b = 0;
        if (!Byte(a) || !Byte(b))
            return false;
        w = uint32_t{a} << 8 | b;
        return true;
    }
    bool Bytes(uint8_t* to, uint32_t n)
    {
        for (uint32_t i = 0; i < n; ++i)
            if (!Byte(to[i]))
                return false;
        return true;
    }
    bool Skip(uint32_t n)
    {
        m_at += n;
        if (m_at > m_limit)
            m_short = true;
        return m_at <= m_limit;
    }
    uint64_t At() const { return m_at; }
    // Whether a read failed for the bytes ran out (not for what they held).
    bool Short() const { return m_short; }

private:
    const SJpegByteSource& m_source;
    CJpegPieces m_pieces;
    uint64_t m_at;
    uint64_t m_limit;
    bool m_short = false;
};

// A DHT segment's tables (`rest` bytes after its length), each built into its slot.
bool ReadHuffmanTables(CJpegSegmentReader& in, uint32_t rest, std::array<SJpegHuffman, 4>& dc,
                       std::array<SJpegHuffman, 4>& ac);

// A progressive picture's scan header (after its length): false when it is unsound or names
// a table not in `huffman`.
bool ReadProgressiveScan(CJpegSegmentReader& in, uint32_t length, const SJpegTables& tables,
                         const std::array<SJpegHuffman, 4>& dc, const std::array<SJpegHuffman, 4>& ac,
                         SJpegScan& scan);

// Reads the header from the stream's first byte (SOI) to the end of the first scan's header.
// False when the picture is none this decoder takes (or the header is unsound, or cut).
bool ReadJpegTables(const SJpegByteSource& source, SJpegTables& tables);
