/*
 * Feeds bytes to an OpenSSL EVP context and gives the digest as hex text. The constructor picks
 * the algorithm and throws if it cannot start; after that, Add may be called any number of times
 * before FinishHex.
 */
#include "io/Digest.h"

#include <openssl/evp.h>
#include <stdexcept>

struct CDigest::SState {
    struct CtxDeleter {
        void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
    };
    std::unique_ptr<EVP_MD_CTX, CtxDeleter> ctx;
    const EVP_MD* md = nullptr;
};

CDigest::CDigest(EKind kind) : m_state(std::make_unique<SState>())
{
    m_state->md = kind == EKind::Md5 ? EVP_md5() : EVP_sha256();
    m_state->ctx.reset(EVP_MD_CTX_new());
    if (!m_state->ctx || EVP_DigestInit_ex(m_state->ctx.get(), m_state->md, nullptr) != 1)
        throw std::runtime_error("the hash functions cannot be started");
}

// Defaulted here because unique_ptr needs the complete SState to destroy it.
CDigest::~CDigest() = default;
CDigest::CDigest(CDigest&&) noexcept = default;
CDigest& CDigest::operator=(CDigest&&) noexcept = default;

void CDigest::Add(const uint8_t* bytes, size_t length)
{
    if (length > 0)
        EVP_DigestUpdate(m_state->ctx.get(), bytes, length);
}

std::string CDigest::FinishHex()
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(m_state->ctx.get(), out, &size);
    // A finalized context takes no more updates, so it is started again with the same algorithm.
    EVP_DigestInit_ex(m_state->ctx.get(), m_state->md, nullptr);
    return HexOf(out, size);
}

std::string HexOf(const uint8_t* bytes, size_t length)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        // High half first: 0x3f gives '3', then 'f'.
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 15];
    }
    return hex;
}
