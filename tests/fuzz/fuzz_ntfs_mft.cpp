// The MFT records of an NTFS volume: the input (after one byte of options) becomes records
// 1 onwards of a small volume whose boot sector and record 0 are sound. Reading the file
// records must end, and what it calls known must lie on the volume and hold the file.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzVolumes.h"
#include "fs/ntfs/NTFSDriver.h"

namespace {

constexpr uint32_t kCluster = 1024;  // one record per cluster
constexpr uint32_t kRecord = 1024;
constexpr uint32_t kMftLcn = 4;
constexpr uint32_t kMaxRecords = 96;
constexpr uint32_t kClusters = kMftLcn + kMaxRecords + 96;  // room for the records' data runs

void Put(std::vector<uint8_t>& v, size_t at, uint64_t x, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}

// The update sequence number at the end of each 512 bytes of a record, as a sound record
// has it, so that the fuzzer reaches the attributes.
void SealRecord(uint8_t* r)
{
    const size_t usa = r[4] | r[5] << 8;
    if (usa < 8 || usa + 6 > 510)
        return;
    for (size_t i = 1; i <= kRecord / 512; ++i) {
        std::memcpy(r + usa + 2 * i, r + i * 512 - 2, 2);
        std::memcpy(r + i * 512 - 2, r + usa, 2);
    }
    r[6] = kRecord / 512 + 1;
    r[7] = 0;
}

// Record 0: the MFT, `records` long, at kMftLcn.
void PutMftRecord(std::vector<uint8_t>& v, uint32_t records)
{
    std::vector<uint8_t> r(kRecord, 0);
    std::memcpy(r.data(), "FILE", 4);
    Put(r, 4, 0x30, 2);
    Put(r, 0x10, 1, 2);
    Put(r, 0x14, 0x38, 2);
    Put(r, 0x16, 1, 2);
    Put(r, 0x1C, kRecord, 4);
    size_t at = 0x38;
    Put(r, at, 0x80, 4);  // $DATA, non-resident, one run
    Put(r, at + 4, 0x48, 4);
    r[at + 8] = 1;
    Put(r, at + 0x0A, 0x40, 2);
    Put(r, at + 0x18, records - 1, 8);
    Put(r, at + 0x20, 0x40, 2);
    Put(r, at + 0x28, uint64_t{records} * kRecord, 8);
    Put(r, at + 0x30, uint64_t{records} * kRecord, 8);
    Put(r, at + 0x38, uint64_t{records} * kRecord, 8);
    const uint8_t pairs[] = {0x11, static_cast<uint8_t>(records), kMftLcn, 0};
    std::memcpy(r.data() + at + 0x40, pairs, sizeof pairs);
    at += 0x48;
    Put(r, at, 0xFFFFFFFF, 4);
    Put(r, 0x18, at + 8, 4);
    Put(r, 0x30, 1, 2);
    SealRecord(r.data());
    std::memcpy(v.data() + uint64_t{kMftLcn} * kCluster, r.data(), kRecord);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool keepFixups = data[0] & 1;
    ++data;
    --size;
    const auto records = static_cast<uint32_t>(std::min<size_t>(kMaxRecords - 1, (size + kRecord - 1) / kRecord) + 1);

    std::vector<uint8_t> v(uint64_t{kClusters} * kCluster, 0);
    std::memcpy(v.data() + 3, "NTFS    ", 8);
    Put(v, 11, 512, 2);
    v[13] = kCluster / 512;
    Put(v, 0x28, uint64_t{kClusters} * kCluster / 512, 8);
    Put(v, 0x30, kMftLcn, 8);
    Put(v, 0x38, kMftLcn, 8);
    v[0x40] = 0xF6;  // records of 2^10 bytes
    Put(v, 510, 0xAA55, 2);
    PutMftRecord(v, records);
    const size_t taken = std::min<size_t>(size, uint64_t{records - 1} * kRecord);
    uint8_t* first = v.data() + uint64_t{kMftLcn + 1} * kCluster;
    std::memcpy(first, data, taken);
    if (!keepFixups)
        for (uint32_t i = 1; i < records; ++i)
            SealRecord(first + uint64_t{i - 1} * kRecord);

    CNTFSDriver driver;
    if (!driver.Open(std::make_unique<CMemorySource>(v), kDriveFixed, "fuzz", "fuzz"))
        return 0;
    const SFileRecords found = driver.ReadFileRecords({});
    FuzzCheck(found.untrusted >= 0, "a negative untrusted count");
    FuzzCheck(found.folderClusters.empty(), "folder clusters on NTFS");
    for (const SFileRecord& f : found.files) {
        FuzzCheck(!f.name.empty() && f.name.find('/') == std::string::npos, "a name that is empty or has a '/'");
        FuzzCheck(f.folder.empty() || (f.folder.front() != '/' && f.folder.back() != '/'), "a folder with an outer '/'");
        FuzzCheck(f.folder.find("//") == std::string::npos, "an empty folder level");
        FuzzCheck(f.firstCluster == (f.runs.empty() ? 0u : f.runs.front().first), "first cluster not the first run's");
        if (!f.runsKnown)
            continue;
        uint64_t clusters = 0;
        for (const SClusterRun& run : f.runs) {
            FuzzCheck(run.count > 0 && run.first >= driver.FirstCluster() &&
                          uint64_t{run.first} + run.count - 1 <= driver.LastCluster(),
                      "a known run off the volume");
            clusters += run.count;
        }
        FuzzCheck(clusters * driver.BytesPerCluster() >= f.size, "known runs shorter than the file");
    }
    for (uint32_t c = 0; c < kClusters + 8; c += 7)
        (void)driver.ClusterInUse(c);
    return 0;
}
