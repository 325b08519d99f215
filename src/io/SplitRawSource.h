#pragma once
// A raw image split into numbered pieces (card.001, card.002, ... or card.aa, card.ab, ...),
// read as the one image they were cut from, in order.
#include "io/PosixSource.h"

// The pieces of the split image `path` belongs to, first to last, when it names one piece of
// at least two (any piece may be named); empty otherwise.
std::vector<std::string> SplitRawPieces(const std::string& path);

class CSplitRawSource : public CSectorSource {
public:
    // Opens every piece read-only; null with the errno of the first that fails in `error`.
    static std::unique_ptr<CSplitRawSource> Open(const std::vector<std::string>& pieces, int& error,
                                                 std::string& failedPiece);

    uint32_t BytesPerSector() const override { return 512; }
    uint64_t SizeInBytes() const override { return m_size; }
    // A read that crosses from one piece into the next returns the first piece's part: short
    // reads are part of the interface.
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override;
    uint64_t DeviceId() const override { return m_pieces.front().source->DeviceId(); }
    std::string OpenedFrom() const override { return m_pieces.front().source->OpenedFrom(); }
    std::vector<std::pair<std::string, std::string>> Facts() const override;

private:
    struct SPiece {
        std::unique_ptr<CPosixSource> source;
        uint64_t start;
    };
    CSplitRawSource() = default;
    std::vector<SPiece> m_pieces;
    uint64_t m_size = 0;
};
