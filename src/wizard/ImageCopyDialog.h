#pragma once
// "Copy the card to an image first": a failing card copied once to an image file, with its
// map beside it, before anything else reads it. The copy runs on a thread of its own; the
// dialog shows what is copied, the speed, the time left and what is unreadable, and Stop ends
// it at once (the map keeps what was copied, so a later copy goes on).
#include <QDialog>
#include <memory>
#include <stop_token>
#include <thread>

#include "jobs/ImageCopy.h"

class CSectorSource;
class QLabel;
class QProgressBar;
class QPushButton;

class CImageCopyDialog : public QDialog {
    Q_OBJECT
public:
    CImageCopyDialog(CSectorSource& source, const QString& sourceName, const QString& imagePath,
                     QWidget* parent = nullptr);
    ~CImageCopyDialog() override;

    // Once the copy has ended: how, and what it had done.
    bool Ended() const { return m_bEnded; }
    EImageCopyEnd End() const { return m_result.end; }
    QLabel* StatusLabel() const { return m_pStatus; }
    QPushButton* StopButton() const { return m_pStop; }

    void reject() override;

private:
    void Show(const SImageProgress& progress);
    void OnEnded(const SImageCopyResult& result);

    QLabel* m_pStatus;
    QProgressBar* m_pBar;
    QPushButton* m_pStop;
    QString m_strImage;
    SImageCopyResult m_result;
    SImageCopyResult m_threadResult;  // the thread's, read once it was joined
    bool m_bEnded = false;
    std::unique_ptr<IImageCopyView> m_view;
    std::jthread m_thread;  // last: stopped and joined before the rest goes
};
