#pragma once
// Carries a worker's updates to the user-interface thread without flooding it: the worker
// records what changed (under the page's own lock) and calls Request; the UI thread then
// applies everything recorded so far in one go, at most once per interval. A scan that
// files thousands of pictures thus inserts its rows in batches, never one event per row.
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>

class CUiFlusher : public QObject {
    Q_OBJECT
public:
    CUiFlusher(std::function<void()> flush, int intervalMs, QObject* parent = nullptr);
    // Any thread: makes sure one flush follows on the UI thread.
    void Request();
    // UI thread: applies what is recorded now.
    void FlushNow();

private:
    std::function<void()> m_flush;
    QTimer m_timer;
    std::atomic<bool> m_bRequested{false};
};
