#pragma once
// One NTFS MFT record, taken apart: its header, the name it goes by, its times and where
// its unnamed data stream lies. Pure functions on the record's bytes; the reader that walks
// the MFT on the volume is CMFTReader.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fs/ntfs/DataRuns.h"

// One piece of the unnamed $DATA stream: a non-resident attribute covers the VCNs
// [startVcn, lastVcn]; a file split over several records has one per record.
struct SMftDataExtent {
    uint64_t startVcn = 0;
    uint64_t lastVcn = 0;
    std::vector<SNtfsRun> runs;
    bool runsValid = false;  // the mapping pairs decoded and cover exactly [startVcn, lastVcn]
};

struct SMftEntry {
    uint32_t number = 0;
    uint16_t sequence = 0;
    bool inUse = false;
    bool directory = false;
    // The base record this one extends (attributes that did not fit there); 0 for a base record.
    uint64_t baseReference = 0;

    // From the $FILE_NAME of the best namespace.
    bool hasName = false;
    std::string name;  // UTF-8
    uint64_t parentReference = 0;  // record number (low 48 bits) and sequence (high 16)

    int64_t created = 0;  // Unix seconds; 0 unknown
    int64_t modified = 0;

    // The unnamed $DATA stream.
    bool hasData = false;
    bool resident = false;
    bool sizeKnown = false;  // the extent from VCN 0 was here: `size` is the stream's
    uint64_t size = 0;
    // Compressed or encrypted: the clusters do not hold the file's bytes as they are.
    bool transformed = false;
    std::vector<SMftDataExtent> extents;
    bool hasAttributeList = false;
    // The attribute walk reached the end marker: no attribute was lost to a broken length.
    bool complete = false;
};

// Splits a file reference into its record number and sequence number.
inline uint64_t ReferenceRecord(uint64_t reference) { return reference & 0xFFFFFFFFFFFFull; }
inline uint16_t ReferenceSequence(uint64_t reference) { return static_cast<uint16_t>(reference >> 48); }

// Checks and undoes the update-sequence fixups of a record of `size` bytes in place: the last
// two bytes of every 512-byte stride must equal the update sequence number and get the
// saved bytes back. False (the record untouched or partly restored) when the array does not
// fit the record, does not match its size, or a stride fails.
bool ApplyFixups(uint8_t* record, size_t size);

// Whether the record starts with the "FILE" signature.
bool IsFileRecord(const uint8_t* record, size_t size);

// Reads a record whose fixups have been applied. False when it is not a FILE record or its
// header does not fit; attributes are walked with bounds checks, and the walk ends at the
// end marker, a zero or oversized attribute length, or the end of the bytes in use.
bool ParseMftRecord(const uint8_t* record, size_t size, uint32_t number, SMftEntry& entry);

// UTF-16LE code units to UTF-8; surrogate pairs joined, lone surrogates become U+FFFD.
std::string Utf16LeToUtf8(const uint8_t* bytes, size_t units);

// A FILETIME (100 ns since 1601, UTC) as Unix seconds, rounded down; 0 for 0.
int64_t FileTimeToUnix(uint64_t fileTime);
