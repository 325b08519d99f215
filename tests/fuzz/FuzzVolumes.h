#pragma once
// What the fuzz targets share: small volumes built in memory around the fuzzer's bytes, a
// scan view that keeps the rows, and the checks every scan result must pass.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fs/FileRecord.h"
#include "items/Views.h"

class CFSDriver;

// A FAT12/16 volume of 512-byte sectors whose data region (cluster 2 onwards) holds
// `data`, padded with zeros to whole clusters of `sectorsPerCluster` sectors.
std::vector<uint8_t> MakeFatVolumeAround(const uint8_t* data, size_t size, uint32_t sectorsPerCluster);

// An exFAT volume of `clusters` clusters of `clusterBytes` bytes (sound boot regions, the
// bitmap in cluster 2, the root folder in cluster 3) whose FAT begins with `fat` and whose
// cluster heap begins with `heap`: the fuzzer's bytes stand for the bitmap, the root and the
// data clusters alike.
std::vector<uint8_t> MakeExfatVolumeAround(const uint8_t* fat, size_t fatSize, const uint8_t* heap, size_t heapSize,
                                           uint32_t clusterBytes, uint32_t clusters);

// What every file record must satisfy, whatever the volume said: a name without '/', runs on
// the volume's data clusters, no more clusters than the size takes, known runs holding it.
void CheckFileRecords(const CFSDriver& driver, const SFileRecords& records);

// Keeps the rows a scan shows.
class CCollectingScanView : public IScanView {
public:
    void SetStatusText(const std::string&) override {}
    void SetCountText(const std::string&) override {}
    void SetProgressRange(uint32_t high) override { m_nRange = high; }
    void SetProgressPos(uint32_t pos) override;
    void AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture> thumbnail) override;
    const std::vector<CFSFile*>& Rows() const { return m_rows; }
    // Whether row i came with a decoded picture.
    bool HasThumbnail(size_t i) const { return m_thumbnails[i]; }

private:
    uint32_t m_nRange = 0;
    std::vector<CFSFile*> m_rows;
    std::vector<bool> m_thumbnails;
};

// Scans the opened driver and checks what it found against the volume's own bytes; aborts
// (a finding for the fuzzer) when a check fails.
void ScanAndCheck(CFSDriver& driver, const std::vector<uint8_t>& volume);

// Looks for a picture at each of the first clusters of the scan range and reads the
// allocation-independent layout getters: what a device list and a scan do first.
void ProbeFirstClusters(CFSDriver& driver, uint32_t clusters);

// Aborts with a message when `condition` is false: a fuzz finding, not an exception.
void FuzzCheck(bool condition, const char* what);
