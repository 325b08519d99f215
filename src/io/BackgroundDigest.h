#pragma once
// A digest of a stream of bytes computed on a thread of its own, so that hashing what a scan
// reads takes the reader no time: Add copies the bytes and returns (waiting only while much
// is still to be hashed), Result waits for the rest.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "io/Digest.h"

class CBackgroundDigest {
public:
    explicit CBackgroundDigest(CDigest::EKind kind);
    ~CBackgroundDigest();
    CBackgroundDigest(const CBackgroundDigest&) = delete;
    CBackgroundDigest& operator=(const CBackgroundDigest&) = delete;

    void Add(const uint8_t* bytes, size_t length);
    // No more bytes come: the digest of all of them is made.
    void End();
    // Once End was called: waits until every byte is hashed and gives the digest in hex.
    // Before: empty, at once.
    std::string Result();

private:
    void Run(std::stop_token stop);

    std::mutex m_lock;
    std::condition_variable_any m_changed;
    std::deque<std::vector<uint8_t>> m_waiting;
    size_t m_waitingBytes = 0;
    bool m_ended = false;
    bool m_done = false;
    std::string m_result;
    CDigest m_digest;
    std::jthread m_thread;  // last: it stops and is joined before the rest goes
};
