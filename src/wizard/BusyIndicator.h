#pragma once
// A small turning wheel of dots beside the status text while a scan runs.
#include <QTimer>
#include <QWidget>

class CBusyIndicator : public QWidget {
    Q_OBJECT
public:
    explicit CBusyIndicator(QWidget* parent = nullptr);
    void Start();
    void Stop();
    bool IsRunning() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer m_timer;
    int m_nStep = 0;
};
