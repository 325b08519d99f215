/*
 * Builds an NTFS volume byte by byte in one buffer in memory, so that a test decides what each
 * record holds. The attribute functions return attributes padded to 8 bytes, PutRecord lays them
 * one after another in a record, fixes it up and copies it to its place in the buffer. The
 * constructor writes the boot sector and records 0 and 5; tests add or replace records and then
 * call Read, which runs the driver over the buffer.
 */
#include "MftImageBuilder.h"

#include <cstring>
#include <memory>

#include "fs/ntfs/NTFSDriver.h"
#include "io/SectorSource.h"

namespace {

constexpr uint32_t kRecordBytes = 1024;
constexpr uint32_t kUsaOffset = 0x30;
constexpr uint32_t kFirstAttribute = 0x38;

// Stores the low `bytes` bytes of value, lowest first: 0xAA55 at 510 gives 55 at 510 and AA at
// 511. The range must already lie inside b, as nothing grows here.
void Put(Bytes& b, size_t at, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// `tail` after `a`; by hand, as GCC 12 warns wrongly on inserting at the end of a small vector.
void AppendBytes(Bytes& a, const Bytes& tail)
{
    const size_t at = a.size();
    a.resize(at + tail.size());
    if (!tail.empty())
        std::memcpy(a.data() + at, tail.data(), tail.size());
}

Bytes Pad8(Bytes b)
{
    b.resize((b.size() + 7) / 8 * 8, 0);
    return b;
}

Bytes ResidentAttr(uint32_t type, const Bytes& value)
{
    Bytes a(0x18, 0);
    Put(a, 0, type, 4);
    Put(a, 0x0A, 0x18, 2);  // name offset
    Put(a, 0x10, value.size(), 4);
    Put(a, 0x14, 0x18, 2);
    AppendBytes(a, value);
    a = Pad8(a);
    // Written after the padding, because a reader adds this length to reach the next attribute.
    // The value's exact size stays at 0x10: a 68-byte value makes 92 bytes, padded to 96.
    Put(a, 4, a.size(), 4);
    return a;
}

}  // namespace

// The record takes the low 48 bits and the sequence the top 16, so Ref(5, 5) is
// 0x0005000000000005.
uint64_t Ref(uint64_t record, uint16_t sequence) { return record | uint64_t{sequence} << 48; }

// Counts 100 ns ticks from 1601, which lies 11644473600 seconds before 1970. The extra 1234567
// ticks add about 0.12 s, so the result is never a whole second.
uint64_t FileTime(int64_t unixSeconds) { return static_cast<uint64_t>(unixSeconds + 11644473600) * 10000000 + 1234567; }

Bytes StandardInformationAttr(int64_t created, int64_t modified)
{
    Bytes v(0x48, 0);
    Put(v, 0, FileTime(created), 8);
    Put(v, 8, FileTime(modified), 8);
    return ResidentAttr(0x10, v);
}

Bytes FileNameAttr(uint64_t parent, const std::u16string& name, uint8_t nameSpace)
{
    Bytes v(0x42, 0);
    Put(v, 0, parent, 8);
    // Counts UTF-16 units, not characters, in one byte: a surrogate pair counts as two and a name
    // can have at most 255.
    v[0x40] = static_cast<uint8_t>(name.size());
    v[0x41] = nameSpace;
    for (char16_t c : name) {
        v.push_back(static_cast<uint8_t>(c));
        v.push_back(static_cast<uint8_t>(c >> 8));
    }
    return ResidentAttr(0x30, v);
}

Bytes ResidentDataAttr(uint32_t size) { return ResidentAttr(0x80, Bytes(size, 0xAB)); }

Bytes NonResidentDataAttr(uint64_t startVcn, uint64_t lastVcn, uint64_t realSize, const Bytes& pairs, uint16_t flags)
{
    Bytes a(0x40, 0);
    Put(a, 0, 0x80, 4);
    a[8] = 1;
    Put(a, 0x0A, 0x40, 2);
    Put(a, 0x0C, flags, 2);
    Put(a, 0x10, startVcn, 8);
    Put(a, 0x18, lastVcn, 8);
    Put(a, 0x20, 0x40, 2);
    Put(a, 0x28, (lastVcn + 1) * CMftVolume::kClusterBytes, 8);
    Put(a, 0x30, realSize, 8);
    Put(a, 0x38, realSize, 8);
    AppendBytes(a, pairs);
    a = Pad8(a);
    Put(a, 4, a.size(), 4);
    return a;
}

Bytes AttributeListAttr() { return ResidentAttr(0x20, {}); }

Bytes WithLength(Bytes attr, uint32_t length)
{
    // Only the field changes, so it can disagree with the real size; PutRecord still advances by
    // the vector's size.
    Put(attr, 4, length, 4);
    return attr;
}

Bytes EncodeRuns(const std::vector<SRun>& runs)
{
    Bytes out;
    int64_t previous = 0;
    // Smallest number of bytes that holds v as a signed value: 127 takes one, 128 takes two, since
    // the top bit is the sign.
    auto bytesFor = [](int64_t v) {
        int n = 1;
        while (n < 8 && (v < -(int64_t{1} << (8 * n - 1)) || v >= (int64_t{1} << (8 * n - 1))))
            ++n;
        return n;
    };
    // Offsets are relative to the last run that has clusters; a sparse run writes no offset and
    // leaves `previous` alone. Runs {100, 4}, {-1, 2}, {90, 3} become 11 04 64, 01 02, 11 03 F6,
    // then 00.
    for (const SRun& run : runs) {
        const int lengthBytes = bytesFor(static_cast<int64_t>(run.length));
        const int64_t delta = run.lcn - previous;
        const int offsetBytes = run.lcn < 0 ? 0 : bytesFor(delta);
        out.push_back(static_cast<uint8_t>(offsetBytes << 4 | lengthBytes));
        for (int i = 0; i < lengthBytes; ++i)
            out.push_back(static_cast<uint8_t>(run.length >> (8 * i)));
        for (int i = 0; i < offsetBytes; ++i)
            out.push_back(static_cast<uint8_t>(static_cast<uint64_t>(delta) >> (8 * i)));
        if (run.lcn >= 0)
            previous = run.lcn;
    }
    out.push_back(0);
    return out;
}

CMftVolume::CMftVolume() : m_bytes(uint64_t{kClusters} * kClusterBytes, 0)
{
    std::memcpy(m_bytes.data() + 3, "NTFS    ", 8);
    Put(m_bytes, 11, 512, 2);
    m_bytes[13] = kClusterBytes / 512;
    Put(m_bytes, 0x28, uint64_t{kClusters} * kClusterBytes / 512, 8);
    Put(m_bytes, 0x30, kMftLcn, 8);
    Put(m_bytes, 0x38, kMirrorLcn, 8);
    m_bytes[0x40] = 0xF6;  // -10: records of 2^10 bytes
    m_bytes[0x44] = 0xF4;
    Put(m_bytes, 510, 0xAA55, 2);
    // The 128 records fill clusters 4 to 131, clear of the mirror at 200.
    PutMftRecord(EncodeRuns({{kMftLcn, kRecords * kRecordBytes / kClusterBytes}}), uint64_t{kRecords} * kRecordBytes);
    // The root folder names itself as its parent, which is where a path ends.
    PutRecord(5, 5, kInUse | kFolder, {StandardInformationAttr(1, 1), FileNameAttr(Ref(5, 5), u".")});
}

void CMftVolume::PutMftRecord(const Bytes& pairs, uint64_t realSize, uint64_t clusters)
{
    PutRecord(0, 1, kInUse,
              {StandardInformationAttr(1, 1), FileNameAttr(Ref(5, 5), u"$MFT", 3),
               NonResidentDataAttr(0, clusters - 1, realSize, pairs)});
}

void CMftVolume::PutRecord(uint32_t number, uint16_t sequence, uint16_t flags, const std::vector<Bytes>& attrs,
                           uint64_t base)
{
    Bytes r(kRecordBytes, 0);
    std::memcpy(r.data(), "FILE", 4);
    Put(r, 4, kUsaOffset, 2);
    Put(r, 6, kRecordBytes / 512 + 1, 2);
    Put(r, 0x10, sequence, 2);
    Put(r, 0x12, 1, 2);
    Put(r, 0x14, kFirstAttribute, 2);
    Put(r, 0x16, flags, 2);
    Put(r, 0x1C, kRecordBytes, 4);
    Put(r, 0x20, base, 8);
    Put(r, 0x2C, number, 4);
    size_t at = kFirstAttribute;
    for (const Bytes& a : attrs) {
        // The attributes and the end marker after them must fit in the record's 1024 bytes.
        std::memcpy(r.data() + at, a.data(), a.size());
        at += a.size();
    }
    Put(r, at, 0xFFFFFFFF, 4);
    Put(r, 0x18, at + 8, 4);
    // The update sequence number at the end of every 512 bytes, the bytes it covers saved.
    const uint16_t usn = 7;
    Put(r, kUsaOffset, usn, 2);
    // Comes after all other writes to the record, since it replaces bytes the attributes may use.
    // Bytes 510 and 1022 are saved at 0x32 and 0x34, each pair before the number overwrites it.
    for (uint32_t i = 1; i <= kRecordBytes / 512; ++i) {
        std::memcpy(r.data() + kUsaOffset + 2 * i, r.data() + i * 512 - 2, 2);
        Put(r, i * 512 - 2, usn, 2);
    }
    std::memcpy(Record(number), r.data(), r.size());
    if (number == 0)
        std::memcpy(m_bytes.data() + uint64_t{kMirrorLcn} * kClusterBytes, r.data(), r.size());
}

SFileRecords CMftVolume::Read() const
{
    CNTFSDriver driver;
    if (!driver.Open(std::make_unique<CMemorySource>(m_bytes), kDriveFixed, "test", "test"))
        return {};
    return driver.ReadFileRecords({});
}
