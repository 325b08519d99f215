#pragma once
// An evidence image in the Expert Witness format (card.E01 and its segments .E02, ...), read
// through libewf, never written. Its case facts and stored hashes are kept for the report;
// the data read in order is hashed as it goes, and a stored MD5 it does not match is said.
#include <mutex>

#include <optional>

#include "io/BackgroundDigest.h"
#include "io/SectorSource.h"

// True when the file begins with the format's signature.
bool IsEwfImage(const std::string& path);

class CEwfSource : public CSectorSource {
public:
    ~CEwfSource() override;
    CEwfSource(const CEwfSource&) = delete;
    CEwfSource& operator=(const CEwfSource&) = delete;

    // Opens `path` and every segment that belongs with it. Null with one line in `error`.
    static std::unique_ptr<CEwfSource> Open(const std::string& path, std::string& error);

    uint32_t BytesPerSector() const override { return m_bytesPerSector; }
    uint64_t SizeInBytes() const override { return m_size; }
    // A chunk whose checksum fails reads as an error: what it belongs to is damaged.
    int64_t ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length) override;
    uint64_t DeviceId() const override { return m_deviceId; }
    std::string OpenedFrom() const override { return m_path; }
    std::vector<std::pair<std::string, std::string>> Facts() const override;
    std::vector<std::string> Notes() const override;
    int Segments() const { return m_segments; }

    // Whether the data read so far was hashed to the end and matched the stored MD5.
    enum class EHashCheck { NotChecked, Matches, Differs };
    EHashCheck HashCheck() const;

private:
    struct SHandle;
    CEwfSource();
    // Hashes what a read brought, and the small gaps before it, while the data comes in order.
    void HashAlong(uint64_t offset, const uint8_t* bytes, uint64_t length);
    int64_t ReadLocked(uint64_t offset, uint8_t* buffer, uint32_t length);
    // Takes in the chunks libewf found failing their checksums since the last look.
    void TakeChecksumErrors();
    bool TouchesBadChunk(uint64_t offset, uint64_t length) const;

    mutable std::mutex m_lock;  // libewf's handle is read by one thread at a time
    std::unique_ptr<SHandle> m_handle;
    std::string m_path;
    uint64_t m_size = 0;
    uint32_t m_bytesPerSector = 512;
    uint64_t m_deviceId = 0;
    int m_segments = 0;
    std::vector<std::pair<std::string, std::string>> m_facts;
    std::string m_storedMd5;
    uint64_t m_hashedTo = 0;
    bool m_hashGaveUp = false;
    bool m_hashEnded = false;
    struct SBadRange {
        uint64_t offset, length;
    };
    std::vector<SBadRange> m_badChunks;  // byte ranges whose data fails its checksum
    uint32_t m_checksumErrors = 0;
    mutable std::optional<CBackgroundDigest> m_md5;  // while there is a stored MD5 to check; last
};
