/*
 * Finds the pieces of a split image by probing file names, opens them in order and serves them as
 * one run of bytes. SplitRawPieces derives the names from whichever piece was given; Open lays the
 * pieces end to end by recording where each starts, and ReadAt uses those starts to pick the piece
 * for an offset.
 */
#include "io/SplitRawSource.h"

#include <algorithm>
#include <unistd.h>

namespace {

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// The name of piece `index` (0-based from the set's first) for a numeric suffix of `width`
// digits starting at `first`, or for a two-letter suffix (aa, ab, ..., zz).
std::string PieceName(const std::string& base, bool numeric, size_t width, int first, int index)
{
    // Width 3 from 1 gives 001, then 010 at index 9. Numbers that outgrow the width are not cut:
    // 1000 follows 999.
    if (numeric) {
        std::string number = std::to_string(first + index);
        if (number.size() < width)
            number.insert(0, width - number.size(), '0');
        return base + number;
    }
    // Index 25 is "az", 26 is "ba" and 675 is "zz"; the empty name after that ends the caller's
    // search.
    if (index >= 26 * 26)
        return {};
    return base + static_cast<char>('a' + index / 26) + static_cast<char>('a' + index % 26);
}

}  // namespace

std::vector<std::string> SplitRawPieces(const std::string& path)
{
    const size_t dot = path.rfind('.');
    // A dot followed by a slash belongs to a folder name, not to a suffix.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return {};
    const std::string suffix = path.substr(dot + 1);
    const std::string base = path.substr(0, dot + 1);
    const bool numeric = suffix.size() >= 3 && std::all_of(suffix.begin(), suffix.end(), ::isdigit);
    const bool letters = suffix.size() == 2 && std::all_of(suffix.begin(), suffix.end(), ::islower);
    if (!numeric && !letters)
        return {};
    // Pieces count from .000 or .001, as the tools that cut them do.
    int first = 0;
    if (numeric) {
        if (Exists(PieceName(base, true, suffix.size(), 0, 0)))
            first = 0;
        else if (Exists(PieceName(base, true, suffix.size(), 1, 0)))
            first = 1;
        else
            return {};
    } else if (!Exists(base + "aa")) {
        return {};
    }
    std::vector<std::string> pieces;
    // The set ends at the first missing name, so with 001, 002 and 004 present only two pieces are
    // found.
    for (int index = 0;; ++index) {
        const std::string name = PieceName(base, numeric, suffix.size(), first, index);
        if (name.empty() || !Exists(name))
            break;
        pieces.push_back(name);
    }
    // Naming a piece beyond such a gap gives no set at all, rather than one that leaves out the
    // file asked for.
    const bool named = std::find(pieces.begin(), pieces.end(), path) != pieces.end();
    if (pieces.size() < 2 || !named)
        return {};
    return pieces;
}

std::unique_ptr<CSplitRawSource> CSplitRawSource::Open(const std::vector<std::string>& pieces, int& error,
                                                       std::string& failedPiece)
{
    std::unique_ptr<CSplitRawSource> split(new CSplitRawSource());
    for (const std::string& path : pieces) {
        std::unique_ptr<CPosixSource> piece = CPosixSource::Open(path, 0, 0, error);
        if (!piece) {
            failedPiece = path;
            return nullptr;
        }
        // Taken before the move below, which empties `piece`.
        const uint64_t size = piece->SizeInBytes();
        split->m_pieces.push_back({std::move(piece), split->m_size});
        split->m_size += size;
    }
    // DeviceId and OpenedFrom use the first piece unchecked, so a source without pieces must not
    // get out.
    if (split->m_pieces.empty()) {
        error = ENOENT;
        return nullptr;
    }
    error = 0;
    return split;
}

int64_t CSplitRawSource::ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    if (offset >= m_size)
        return 0;
    // Finds the last piece starting at or before `offset`. With sizes 100, 100 and 50, offset 150
    // falls 50 bytes into the second, and at most 50 bytes come back. An empty piece in the middle
    // shares its start with the next one and is passed over.
    auto after = std::upper_bound(m_pieces.begin(), m_pieces.end(), offset,
                                  [](uint64_t at, const SPiece& p) { return at < p.start; });
    const SPiece& piece = *std::prev(after);
    const uint64_t inPiece = offset - piece.start;
    const uint64_t left = piece.source->SizeInBytes() - inPiece;
    if (left == 0)
        return 0;  // an empty piece at the very end
    return piece.source->ReadAt(inPiece, buffer, static_cast<uint32_t>(std::min<uint64_t>(length, left)));
}

std::vector<std::pair<std::string, std::string>> CSplitRawSource::Facts() const
{
    return {{"image_format", "split raw"}, {"image_pieces", std::to_string(m_pieces.size())}};
}
