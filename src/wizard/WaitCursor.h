#pragma once
// The busy cursor while a block runs on the UI thread (a decode, a read of the card).
#include <QCursor>
#include <QGuiApplication>

class CWaitCursorScope {
public:
    CWaitCursorScope() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CWaitCursorScope() { QGuiApplication::restoreOverrideCursor(); }
    CWaitCursorScope(const CWaitCursorScope&) = delete;
    CWaitCursorScope& operator=(const CWaitCursorScope&) = delete;
};
