#include "wizard/UiFlusher.h"

CUiFlusher::CUiFlusher(std::function<void()> flush, int intervalMs, QObject* parent)
    : QObject(parent), m_flush(std::move(flush))
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CUiFlusher::FlushNow);
}

void CUiFlusher::Request()
{
    if (m_bRequested.exchange(true))
        return;  // a flush is already on its way and will take this change too
    QMetaObject::invokeMethod(
        this, [this] { if (!m_timer.isActive()) m_timer.start(); }, Qt::QueuedConnection);
}

void CUiFlusher::FlushNow()
{
    m_timer.stop();
    // Cleared before the flush reads, so a change recorded meanwhile asks for another one.
    m_bRequested.store(false);
    m_flush();
}
