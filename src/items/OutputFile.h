#pragma once
// Where an item's bytes go: a file in the destination folder, or a fixed buffer in memory.
#include <cstdint>
#include <string>

#include "io/Digest.h"
#include "io/Error.h"

class COutputFile {
public:
    virtual ~COutputFile() = default;
    // False when the bytes could not all be written; Error() then says why.
    virtual bool Write(const uint8_t* data, uint32_t length) = 0;
    virtual bool SetLength(uint64_t length) = 0;
    const SError& Error() const { return m_error; }
    const std::string& ErrorText() const { return m_error.message; }

protected:
    SError m_error;
};

// A new file, created (or truncated) for writing; closed by the destructor.
class CDiskFile : public COutputFile {
public:
    CDiskFile() = default;
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    bool Create(const std::string& path);
    bool Write(const uint8_t* data, uint32_t length) override;
    bool SetLength(uint64_t length) override;
    // Sets the file's modification and access times (Unix seconds); false when it cannot.
    bool SetTimes(int64_t modified);
    // Flushes and closes; false (with ErrorText) when the data did not reach the disk.
    bool Close();
    // The MD5 and SHA-256 of the bytes written, hashed as they were written: no second read.
    // Once only; the file is not to be written after.
    SFileHashes TakeHashes() { return m_hasher.Finish(); }

private:
    void SetErrno(const char* what, int error);
    int m_fd = -1;
    uint64_t m_nWritten = 0;
    CFileHasher m_hasher;
    std::string m_strPath;
};

// A buffer of fixed size that does not grow; writes past its end are cut off.
class CMemoryFile : public COutputFile {
public:
    CMemoryFile(uint8_t* buffer, uint64_t capacity) : m_pBuffer(buffer), m_nCapacity(capacity) {}
    bool Write(const uint8_t* data, uint32_t length) override;
    bool SetLength(uint64_t length) override;
    uint64_t Position() const { return m_nPosition; }

private:
    uint8_t* m_pBuffer;
    uint64_t m_nCapacity;
    uint64_t m_nPosition = 0;
};
