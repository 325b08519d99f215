#pragma once
// How far a camera's TIFF-based RAW laid along given clusters holds its own data, judged by
// what that data is: a VC-5 coded tile (a GoPro RAW's) by its chunks, found wherever one is
// due; raw data kept nearly as the sensor gave it by the byte values it never takes (learned
// from its start). Used to cut a RAW found whole where its data stops being its own (other
// pictures written between its fragments) and to lay its rest over the clusters that fit.
#include <cstdint>
#include <stop_token>
#include <vector>

#include "carve/ByteSpread.h"
#include "carve/TiffRawLayout.h"
#include "carve/Vc5Chunks.h"

class CDriver;

// Of a cluster of raw data, at most one byte in this many may take a value its data never
// took before. Learned from a few KiB, the cameras' own data stays under 1 in 30; random
// data, coded data and other files take such values in 2 bytes of 3.
inline constexpr uint64_t kStrangeTolerance = 8;
// Raw data that takes every byte value within this much tells nothing by its spread.
inline constexpr uint64_t kMaxLearnedUntold = 64 << 10;

struct STiffRawFit {
    STiffRawLayout layout;
    STiffPiece data;          // the largest piece: the raw data
    bool vc5 = false;
    CByteSpread spread;       // learned from the clusters that fit, when not VC-5
    uint64_t clustersNeeded = 0;
    // Clusters from the start along which its data surely fits: a VC-5 walk that broke after
    // them leaves the ones up to where it broke in doubt.
    uint64_t fits = 0;
};

// The RAW at `clusters[0]` laid along `clusters` (its directories must lie in them). `strict`:
// a cluster whose bytes take the values its data never takes more than kStrangeTolerance
// allows ends it; else only one that is clearly foreign does, where half of its bytes take
// them (a guard for pictures found whole). False
// when it is no camera's TIFF, or its data gives nothing to judge by.
bool FitTiffRawAlong(CDriver& volume, const std::vector<uint32_t>& clusters, bool strict, STiffRawFit& fit,
                     std::stop_token stop);

// The VC-5 tile of `fit` walked on as far as the RAW laid over `clusters` reaches (to its end
// at most).
CVc5Walk::EStep WalkVc5Along(CDriver& volume, const std::vector<uint32_t>& clusters, const STiffRawFit& fit,
                             CVc5Walk& walk, std::stop_token stop);

// The bytes at `offset` of the item laid over `clusters`; false past them or where unreadable.
bool ReadLaid(CDriver& volume, const std::vector<uint32_t>& clusters, uint64_t offset, uint8_t* out, uint32_t count,
              std::stop_token stop);
