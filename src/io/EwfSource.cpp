/*
 * Reads an evidence image through a libewf handle and checks it against its own MD5 on the way.
 * Open gathers the segments, the case facts and the stored hashes; ReadAt then takes m_lock, reads
 * through ReadLocked and passes what came to HashAlong, which moves m_hashedTo forward from byte
 * 0. Checksum failures that libewf lists are kept as byte ranges, and reads touching one fail.
 * Once the hash reaches the end of the media, HashCheck can compare it, and Facts and Notes report
 * the outcome.
 */
#include "io/EwfSource.h"

#include <algorithm>
#include <libewf.h>
#include <sys/stat.h>

namespace {

// A gap before a read, or the rest after it, this small is read for the hash alone; the data
// of a whole scan comes in order, so the hash then costs no second read of the image.
constexpr uint64_t kHashGap = 16u << 20;

// Takes over the error: its text is flattened to one line, and it is freed and set to null so the
// same variable can serve the next libewf call. Without text the line is "cannot be read".
std::string TextOf(libewf_error_t*& error)
{
    char text[512] = {};
    if (error != nullptr) {
        libewf_error_sprint(error, text, sizeof text);
        libewf_error_free(&error);
    }
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    return line.empty() ? "cannot be read" : line;
}

// The case facts an acquisition stores, under the names the format gives them.
constexpr const char* kHeaderValues[] = {
    "case_number", "description",  "examiner_name", "evidence_number", "notes",
    "acquiry_date", "system_date", "acquiry_operating_system", "acquiry_software_version", "model",
    "serial_number",
};

}  // namespace

// Closes only what was opened and frees whatever was initialized, so each early return in Open
// cleans up through the unique_ptr.
struct CEwfSource::SHandle {
    libewf_handle_t* handle = nullptr;
    bool open = false;
    ~SHandle()
    {
        if (open)
            libewf_handle_close(handle, nullptr);
        if (handle != nullptr)
            libewf_handle_free(&handle, nullptr);
    }
};

bool IsEwfImage(const std::string& path)
{
    libewf_error_t* error = nullptr;
    const int found = libewf_check_file_signature(path.c_str(), &error);
    if (error != nullptr)
        libewf_error_free(&error);
    return found == 1;
}

CEwfSource::CEwfSource() : m_handle(std::make_unique<SHandle>()) {}
CEwfSource::~CEwfSource() = default;

std::unique_ptr<CEwfSource> CEwfSource::Open(const std::string& path, std::string& errorLine)
{
    std::unique_ptr<CEwfSource> src(new CEwfSource());
    src->m_path = path;
    libewf_error_t* error = nullptr;
    char** names = nullptr;
    int count = 0;
    if (libewf_glob(path.c_str(), path.size(), LIBEWF_FORMAT_UNKNOWN, &names, &count, &error) != 1) {
        errorLine = path + ": " + TextOf(error);
        return nullptr;
    }
    const bool opened = libewf_handle_initialize(&src->m_handle->handle, &error) == 1 &&
                        libewf_handle_open(src->m_handle->handle, names, count, LIBEWF_OPEN_READ, &error) == 1;
    libewf_glob_free(names, count, nullptr);
    if (!opened) {
        errorLine = path + ": " + TextOf(error);
        return nullptr;
    }
    src->m_handle->open = true;
    src->m_segments = count;
    libewf_handle_t* h = src->m_handle->handle;
    size64_t mediaSize = 0;
    uint32_t bytesPerSector = 0;
    if (libewf_handle_get_media_size(h, &mediaSize, &error) != 1) {
        errorLine = path + ": " + TextOf(error);
        return nullptr;
    }
    src->m_size = mediaSize;
    // Sizes that are not a power of two from 512 to 4096 leave the default of 512 in place: 2048 &
    // 2047 is 0 and passes, 520 & 519 is 512 and does not.
    if (libewf_handle_get_bytes_per_sector(h, &bytesPerSector, &error) == 1 && bytesPerSector >= 512 &&
        bytesPerSector <= 4096 && (bytesPerSector & (bytesPerSector - 1)) == 0)
        src->m_bytesPerSector = bytesPerSector;
    if (error != nullptr)
        libewf_error_free(&error);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        src->m_deviceId = st.st_dev;

    src->m_facts.emplace_back("image_format", "EWF");
    src->m_facts.emplace_back("image_segments", std::to_string(count));
    for (const char* name : kHeaderValues) {
        const auto* id = reinterpret_cast<const uint8_t*>(name);
        const size_t idLength = std::char_traits<char>::length(name);
        size_t size = 0;
        // The size counts the ending zero, so 1 means an empty value. Missing, empty or very large
        // values are skipped without failing the open.
        if (libewf_handle_get_utf8_header_value_size(h, id, idLength, &size, &error) != 1 || size <= 1 ||
            size > 65536) {
            if (error != nullptr)
                libewf_error_free(&error);
            continue;
        }
        std::string value(size, '\0');
        if (libewf_handle_get_utf8_header_value(h, id, idLength, reinterpret_cast<uint8_t*>(value.data()), size,
                                                &error) == 1) {
            value.resize(std::char_traits<char>::length(value.c_str()));
            if (!value.empty())
                src->m_facts.emplace_back(name, value);
        }
        if (error != nullptr)
            libewf_error_free(&error);
    }
    uint8_t md5[16];
    if (libewf_handle_get_md5_hash(h, md5, sizeof md5, &error) == 1)
        src->m_storedMd5 = HexOf(md5, sizeof md5);
    if (error != nullptr)
        libewf_error_free(&error);
    uint8_t sha1[20];
    if (libewf_handle_get_sha1_hash(h, sha1, sizeof sha1, &error) == 1)
        src->m_facts.emplace_back("stored_sha1", HexOf(sha1, sizeof sha1));
    if (error != nullptr)
        libewf_error_free(&error);
    // Only a stored MD5 starts the hash thread; a stored SHA-1 is reported but not compared.
    if (!src->m_storedMd5.empty()) {
        src->m_facts.emplace_back("stored_md5", src->m_storedMd5);
        src->m_md5.emplace(CDigest::EKind::Md5);
    }
    return src;
}

// The caller holds m_lock. Gives 0 at or past the end, -1 for data that cannot be read or fails
// its checksum, else the bytes read, cut at the end: with m_size 1000, 512 bytes at 900 become
// 100.
int64_t CEwfSource::ReadLocked(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    if (offset >= m_size)
        return 0;
    length = static_cast<uint32_t>(std::min<uint64_t>(length, m_size - offset));
    if (TouchesBadChunk(offset, length))
        return -1;
    libewf_error_t* error = nullptr;
    const ssize_t n = libewf_handle_read_random(m_handle->handle, buffer, length, static_cast<off64_t>(offset), &error);
    if (error != nullptr)
        libewf_error_free(&error);
    if (n < 0)
        return -1;
    // libewf hands over a chunk that fails its checksum as it stands and only lists it: here
    // it is unreadable, so that what it belongs to is marked damaged.
    TakeChecksumErrors();
    // Asked again because this very read may have added chunks to the list.
    return TouchesBadChunk(offset, static_cast<uint64_t>(n)) ? -1 : static_cast<int64_t>(n);
}

void CEwfSource::TakeChecksumErrors()
{
    uint32_t count = 0;
    libewf_error_t* error = nullptr;
    if (libewf_handle_get_number_of_checksum_errors(m_handle->handle, &count, &error) != 1 ||
        count == m_checksumErrors) {
        if (error != nullptr)
            libewf_error_free(&error);
        return;
    }
    // Built anew from libewf's whole list, sectors turned into bytes: 64 sectors from sector 64,
    // at 512 bytes each, are the bytes 32768 to 65535.
    m_badChunks.clear();
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t first = 0, sectors = 0;
        if (libewf_handle_get_checksum_error(m_handle->handle, i, &first, &sectors, &error) == 1)
            m_badChunks.push_back({first * m_bytesPerSector, sectors * m_bytesPerSector});
        if (error != nullptr)
            libewf_error_free(&error);
    }
    m_checksumErrors = count;
}

bool CEwfSource::TouchesBadChunk(uint64_t offset, uint64_t length) const
{
    for (const SBadRange& bad : m_badChunks)
        if (offset < bad.offset + bad.length && bad.offset < offset + length)
            return true;
    return false;
}

int64_t CEwfSource::ReadAt(uint64_t offset, uint8_t* buffer, uint32_t length)
{
    std::lock_guard guard(m_lock);
    const int64_t n = ReadLocked(offset, buffer, length);
    if (n > 0)
        HashAlong(offset, buffer, static_cast<uint64_t>(n));
    return n;
}

// Called with m_lock held; hashTo uses ReadLocked because taking the lock again would deadlock.
// Bytes must reach the digest in order and once each, and m_hashedTo is the first byte not yet
// added.
void CEwfSource::HashAlong(uint64_t offset, const uint8_t* bytes, uint64_t length)
{
    if (!m_md5 || m_hashGaveUp || m_hashEnded)
        return;
    std::vector<uint8_t> gap;
    auto hashTo = [&](uint64_t end) {
        // Reads [m_hashedTo, end) for the hash alone; a part that cannot be read ends the check.
        gap.resize(1u << 20);
        while (m_hashedTo < end) {
            const auto want = static_cast<uint32_t>(std::min<uint64_t>(gap.size(), end - m_hashedTo));
            const int64_t n = ReadLocked(m_hashedTo, gap.data(), want);
            if (n <= 0) {
                m_hashGaveUp = true;
                return false;
            }
            m_md5->Add(gap.data(), static_cast<size_t>(n));
            m_hashedTo += static_cast<uint64_t>(n);
        }
        return true;
    };
    // A larger gap only skips this read: m_hashedTo stays, and a later read that starts near
    // enough goes on from there. An unreadable gap ends the check for good.
    if (offset > m_hashedTo && (offset - m_hashedTo > kHashGap || !hashTo(offset)))
        return;
    if (offset + length > m_hashedTo) {
        // Bytes already hashed are left out: with m_hashedTo 4096, a read of 8192 bytes at 0 adds
        // only its last 4096.
        const uint64_t skip = m_hashedTo - offset;
        m_md5->Add(bytes + skip, static_cast<size_t>(length - skip));
        m_hashedTo = offset + length;
    }
    // A short tail is read at once, so a 10 MiB image is hashed whole by its first successful
    // read, unless some part of it cannot be read.
    if (m_size - m_hashedTo <= kHashGap && !hashTo(m_size))
        return;
    if (m_hashedTo == m_size) {
        m_md5->End();
        m_hashEnded = true;
    }
}

CEwfSource::EHashCheck CEwfSource::HashCheck() const
{
    {
        // The lock is dropped before Result, which may wait for the hash thread, so that reads go
        // on meanwhile. NotChecked also covers a hash given up and an image with no stored MD5.
        std::lock_guard guard(m_lock);
        if (!m_hashEnded)
            return EHashCheck::NotChecked;
    }
    // The hash is made beside the reads; its last bytes may still be on their way.
    return m_md5->Result() == m_storedMd5 ? EHashCheck::Matches : EHashCheck::Differs;
}

std::vector<std::pair<std::string, std::string>> CEwfSource::Facts() const
{
    std::vector<std::pair<std::string, std::string>> facts = m_facts;
    if (!m_storedMd5.empty()) {
        const EHashCheck check = HashCheck();
        facts.emplace_back("stored_md5_check", check == EHashCheck::Matches   ? "matches the data"
                                               : check == EHashCheck::Differs ? "does not match the data"
                                                                              : "not checked");
    }
    return facts;
}

std::vector<std::string> CEwfSource::Notes() const
{
    std::vector<std::string> notes;
    // HashCheck takes m_lock itself, so it must come before the guard below; the mutex is not
    // recursive.
    if (HashCheck() == EHashCheck::Differs)
        notes.push_back(m_path + ": the image's data does not match the MD5 hash stored with it");
    std::lock_guard guard(m_lock);
    uint64_t bad = 0;
    for (const SBadRange& range : m_badChunks)
        bad += range.length;
    if (bad > 0)
        notes.push_back(m_path + ": " + std::to_string(bad / m_bytesPerSector) +
                        " sectors of the image fail their checksums; what lies there is damaged");
    return notes;
}
