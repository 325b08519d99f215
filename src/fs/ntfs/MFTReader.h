#pragma once
// Reads what an NTFS volume's MFT still knows of its files: every record, live and deleted,
// read through the MFT's own data runs, and turned into names, folder paths, sizes, times and
// the clusters each file's data lies in.
#include <array>
#include <cstdint>
#include <stop_token>
#include <vector>

#include "fs/Driver.h"
#include "fs/FileRecord.h"
#include "fs/ntfs/MftRecord.h"

class CMFTReader {
public:
    // More records than this (4 GiB of MFT at 1 KiB a record) are not read: no camera card
    // holds that many files, and a damaged size field must not make the reader walk forever.
    static constexpr uint64_t kMaxRecords = uint64_t{1} << 22;

    CMFTReader(CDriver& driver, const std::array<uint8_t, 512>& bootSector);

    // Every user file the MFT describes (system files left out). Empty when the MFT cannot be
    // found, or when `stop` is requested.
    SFileRecords Read(std::stop_token stop);
    // The allocation bitmap ($Bitmap's data), one bit per cluster from LCN 0; empty when it
    // cannot be read.
    std::vector<uint8_t> ReadBitmap(std::stop_token stop);

private:
    // Record size, record 0 (or its mirror copy) and the MFT's runs.
    bool OpenMft(std::stop_token stop);
    // Record `index` with its fixups applied. False when it cannot be read or is no FILE
    // record; `badFixups` says whether it was a FILE record whose fixups failed.
    bool ReadRecord(uint64_t index, std::vector<uint8_t>& record, bool& badFixups, std::stop_token stop);
    bool ReadRecordAt(uint64_t offset, std::vector<uint8_t>& record, bool& badFixups, std::stop_token stop);
    // Whether the bytes read are a FILE record, with its fixups applied.
    static bool CheckRecord(std::vector<uint8_t>& record, bool& badFixups);
    // Bytes of a stream laid out by `runs`; false when a byte is not mapped or not readable.
    bool ReadStream(const std::vector<SNtfsRun>& runs, uint64_t offset, uint8_t* buffer, uint32_t length,
                    std::stop_token stop);
    // The runs of a stream that starts at VCN 0 in one record, kept while they lie on the
    // volume: what the MFT and $Bitmap are read through.
    std::vector<SNtfsRun> UsableRuns(const SMftEntry& entry) const;

    CDriver& m_driver;
    std::array<uint8_t, 512> m_boot;
    uint32_t m_recordSize = 0;
    uint64_t m_recordCount = 0;
    std::vector<SNtfsRun> m_mftRuns;
};
