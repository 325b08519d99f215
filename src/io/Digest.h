#pragma once
// MD5 and SHA-256 of a stream of bytes, as examiners' tools print them: the hashes of what
// was written, and of an evidence image's data against the hash stored with it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CDigest {
public:
    enum class EKind { Md5, Sha256 };
    explicit CDigest(EKind kind);
    ~CDigest();
    CDigest(CDigest&&) noexcept;
    CDigest& operator=(CDigest&&) noexcept;

    void Add(const uint8_t* bytes, size_t length);
    // The digest of everything added, in lower-case hex; the digest starts again empty.
    std::string FinishHex();

private:
    struct SState;
    std::unique_ptr<SState> m_state;
};

// Both hashes of one file, computed side by side as it is written.
struct SFileHashes {
    std::string md5;
    std::string sha256;
};

class CFileHasher {
public:
    CFileHasher() : m_md5(CDigest::EKind::Md5), m_sha256(CDigest::EKind::Sha256) {}
    void Add(const uint8_t* bytes, size_t length)
    {
        m_md5.Add(bytes, length);
        m_sha256.Add(bytes, length);
    }
    SFileHashes Finish() { return {m_md5.FinishHex(), m_sha256.FinishHex()}; }

private:
    CDigest m_md5;
    CDigest m_sha256;
};

// Lower-case hex of `length` bytes.
std::string HexOf(const uint8_t* bytes, size_t length);
