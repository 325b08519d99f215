#pragma once
// What the fuzz targets share: small volumes built in memory around the fuzzer's bytes, a
// scan view that keeps the rows, and the checks every scan result must pass.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "items/Views.h"

class CFSDriver;

// A FAT12/16 volume of 512-byte sectors whose data region (cluster 2 onwards) holds
// `data`, padded with zeros to whole clusters of `sectorsPerCluster` sectors.
std::vector<uint8_t> MakeFatVolumeAround(const uint8_t* data, size_t size, uint32_t sectorsPerCluster);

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
