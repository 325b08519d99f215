#pragma once
// The one small read interface every volume is reached through: a block device, a disk
// image (or a partition inside one), a buffer in memory, or a fault-injecting wrapper.
#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

class CSectorSource {
public:
    virtual ~CSectorSource() = default;
    // Sector size the medium reports (BLKSSZGET, or 512 for a file).
    virtual uint32_t BytesPerSector() const = 0;
    // Size of the volume in bytes; reads never go past it.
    virtual uint64_t SizeInBytes() const = 0;
    // Like pread: the number of bytes read (may be short), 0 at the end, -1 on an error.
    // Safe to call from several threads at once: the caller, the read-ahead of the volume's
    // cache, and decoders reading beside the scan.
    virtual int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) = 0;
    // The st_dev of the file system an image lies on, or the number of a block device; 0 when
    // the source is stored on no device (memory).
    virtual uint64_t DeviceId() const { return 0; }
    virtual bool IsBlockDevice() const { return false; }
    // The medium stopped answering altogether (a card pulled out of its reader): every read
    // fails from now on. Work under way ends, keeping what it has.
    virtual bool Vanished() const { return false; }
    // Whether the medium refused a byte of [offset, offset + length) while it was read.
    virtual bool AnyRefused(uint64_t /*offset*/, uint64_t /*length*/) const { return false; }
    // How much the medium refused so far.
    virtual uint64_t RefusedBytes() const { return 0; }
    // Passing over a failing area: [offset, offset + length) is not read now and reads as
    // refused, until a read of one of its sectors alone asks the medium for that sector.
    // False when the source keeps no such marks: the caller then reads sector by sector.
    virtual bool Skip(uint64_t /*offset*/, uint64_t /*length*/) { return false; }
    // Whether a byte of [offset, offset + length) was passed over and not asked for since.
    virtual bool AnySkipped(uint64_t /*offset*/, uint64_t /*length*/) const { return false; }
    // The file or device the source was opened from ("" when unknown), and where its first
    // byte lies in it: a partition's start in a disk image. Reports name bytes by both.
    virtual std::string OpenedFrom() const { return {}; }
    virtual uint64_t StartInImage() const { return 0; }
    // What the source says of itself beyond its bytes, as names and values for a report: an
    // evidence image's format, case number, examiner, stored hash.
    virtual std::vector<std::pair<std::string, std::string>> Facts() const { return {}; }
    // What the user must be told of the source, learnt while it was read: an evidence image
    // whose data does not match the hash stored with it.
    virtual std::vector<std::string> Notes() const { return {}; }
};

// Reads `length` bytes at `offset`, going on after short reads; false when a read fails, ends
// early or claims more than was asked.
bool ReadFully(CSectorSource& source, uint64_t offset, uint8_t* buffer, uint32_t length);

// The same, but a failing read is narrowed to 64 KiB pieces and then to sectors, so that one
// bad sector costs only itself; what cannot be read is zeros. False when any sector could not
// be read, or `stop` ended the narrowing (between two reads: a failing card may take seconds
// for each).
bool ReadAround(CSectorSource& source, uint64_t offset, uint8_t* buffer, uint32_t length,
                const std::stop_token& stop = {});

// A volume held in memory (tests, fuzzing).
class CMemorySource : public CSectorSource {
public:
    explicit CMemorySource(std::vector<uint8_t> bytes, uint32_t bytesPerSector = 512)
        : m_bytes(std::move(bytes)), m_bytesPerSector(bytesPerSector) {}
    uint32_t BytesPerSector() const override { return m_bytesPerSector; }
    uint64_t SizeInBytes() const override { return m_bytes.size(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override;
    std::vector<uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_bytesPerSector;
};

// Wraps another source and makes chosen byte ranges unreadable, or every read short:
// how a damaged card or a flaky reader behaves.
class CFaultInjectingSource : public CSectorSource {
public:
    explicit CFaultInjectingSource(std::unique_ptr<CSectorSource> inner) : m_inner(std::move(inner)) {}
    void AddUnreadable(uint64_t offset, uint64_t length) { m_bad.push_back({offset, length}); }
    // Every read returns at most this many bytes (0: no limit).
    void SetShortReads(uint32_t maxBytesPerRead) { m_maxPerRead = maxBytesPerRead; }
    uint64_t ReadCalls() const { return m_calls; }
    // Reads it failed: what a failing medium would have spent its delay on.
    uint64_t RefusedCalls() const { return m_refused; }

    uint32_t BytesPerSector() const override { return m_inner->BytesPerSector(); }
    uint64_t SizeInBytes() const override { return m_inner->SizeInBytes(); }
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override;
    uint64_t DeviceId() const override { return m_inner->DeviceId(); }
    bool IsBlockDevice() const override { return m_inner->IsBlockDevice(); }
    std::string OpenedFrom() const override { return m_inner->OpenedFrom(); }
    uint64_t StartInImage() const override { return m_inner->StartInImage(); }
    // From now on every read fails, as a card pulled out of its reader.
    void Pull() { m_pulled = true; }

private:
    struct Range { uint64_t offset, length; };
    std::unique_ptr<CSectorSource> m_inner;
    std::vector<Range> m_bad;
    uint32_t m_maxPerRead = 0;
    std::atomic<uint64_t> m_calls = 0;  // several threads read at once
    std::atomic<uint64_t> m_refused = 0;
    std::atomic<bool> m_pulled = false;
};
