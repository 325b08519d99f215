#pragma once
// Small NTFS volumes in memory for the MFT reader's tests: a boot sector, an MFT of 1 KiB
// records (record 0 describing it, a copy at the mirror, record 5 the root folder) and
// records put together attribute by attribute, their fixups applied as on disk.
#include <cstdint>
#include <string>
#include <vector>

#include "fs/FileRecord.h"

using Bytes = std::vector<uint8_t>;

// A file reference: record number and sequence number.
uint64_t Ref(uint64_t record, uint16_t sequence);
// A FILETIME for Unix seconds.
uint64_t FileTime(int64_t unixSeconds);

Bytes StandardInformationAttr(int64_t created, int64_t modified);
Bytes FileNameAttr(uint64_t parent, const std::u16string& name, uint8_t nameSpace = 1);
Bytes ResidentDataAttr(uint32_t size);
// `pairs` from EncodeRuns; flags 0x0001 is compressed, 0x4000 encrypted.
Bytes NonResidentDataAttr(uint64_t startVcn, uint64_t lastVcn, uint64_t realSize, const Bytes& pairs,
                          uint16_t flags = 0);
// An empty $ATTRIBUTE_LIST: says the record's attributes go on in extension records.
Bytes AttributeListAttr();
// Overwrites an attribute's length field.
Bytes WithLength(Bytes attr, uint32_t length);

struct SRun {
    int64_t lcn;  // -1: sparse
    uint64_t length;
};
// Mapping pairs for absolute LCNs, with the 0 that ends them.
Bytes EncodeRuns(const std::vector<SRun>& runs);

constexpr uint16_t kInUse = 0x01, kFolder = 0x02;

class CMftVolume {
public:
    static constexpr uint32_t kClusterBytes = 1024;
    static constexpr uint32_t kClusters = 512;
    static constexpr uint32_t kRecords = 128;
    static constexpr uint32_t kMftLcn = 4;
    static constexpr uint32_t kMirrorLcn = 200;

    CMftVolume();
    // Writes record `number` (fixups applied); the MFT mirror follows record 0.
    void PutRecord(uint32_t number, uint16_t sequence, uint16_t flags, const std::vector<Bytes>& attrs,
                   uint64_t base = 0);
    // A record's bytes as they lie on the volume.
    uint8_t* Record(uint32_t number) { return m_bytes.data() + uint64_t{kMftLcn} * kClusterBytes + number * 1024; }
    Bytes& Volume() { return m_bytes; }
    // Record 0 as made by the constructor, with `pairs` (covering `clusters`) and `realSize`
    // in place of its own.
    void PutMftRecord(const Bytes& pairs, uint64_t realSize, uint64_t clusters = kRecords * 1024 / kClusterBytes);

    // Opens the volume with the NTFS driver and reads its file records.
    SFileRecords Read() const;

private:
    Bytes m_bytes;
};
