/*
 * Hashes copies of the bytes on one worker thread. Add queues pieces in arrival order, Run takes
 * them off one by one, End marks the stream finished, and Result waits for the digest. One mutex
 * guards the queue and the flags, and one condition variable carries all wake-ups.
 */
#include "io/BackgroundDigest.h"

namespace {
// At most this much waits to be hashed; a reader faster than the hash waits for it.
constexpr size_t kMaxWaiting = 64u << 20;
}

CBackgroundDigest::CBackgroundDigest(CDigest::EKind kind)
    : m_digest(kind), m_thread([this](std::stop_token stop) { Run(stop); })
{
}

CBackgroundDigest::~CBackgroundDigest()
{
    m_thread.request_stop();
    m_changed.notify_all();
}

void CBackgroundDigest::Add(const uint8_t* bytes, size_t length)
{
    if (length == 0)
        return;
    std::unique_lock lock(m_lock);
    m_changed.wait(lock, [&] { return m_waitingBytes < kMaxWaiting; });
    m_waiting.emplace_back(bytes, bytes + length);
    m_waitingBytes += length;
    m_changed.notify_all();
}

void CBackgroundDigest::End()
{
    std::lock_guard lock(m_lock);
    m_ended = true;
    m_changed.notify_all();
}

std::string CBackgroundDigest::Result()
{
    std::unique_lock lock(m_lock);
    if (!m_ended)
        return {};
    m_changed.wait(lock, [&] { return m_done; });
    return m_result;
}

void CBackgroundDigest::Run(std::stop_token stop)
{
    std::unique_lock lock(m_lock);
    for (;;) {
        // Queued pieces go first: the digest is finished only once the queue is empty, and m_done
        // keeps that from happening twice.
        m_changed.wait(lock, stop, [&] { return !m_waiting.empty() || (m_ended && !m_done); });
        if (stop.stop_requested())
            return;
        if (m_waiting.empty()) {
            m_result = m_digest.FinishHex();
            m_done = true;
            m_changed.notify_all();
            continue;
        }
        std::vector<uint8_t> piece = std::move(m_waiting.front());
        m_waiting.pop_front();
        // Hashed unlocked so that Add can queue meanwhile; the piece counts toward kMaxWaiting
        // until it is done.
        lock.unlock();
        m_digest.Add(piece.data(), piece.size());
        lock.lock();
        m_waitingBytes -= piece.size();
        m_changed.notify_all();
    }
}
