/*
 * Draws a ring of fading dots; a timer moves the darkest one on and asks for a repaint while the
 * wheel runs.
 */
#include "wizard/BusyIndicator.h"

#include <QPainter>
#include <QtMath>

namespace {
constexpr int kDots = 8;
}

CBusyIndicator::CBusyIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(sizeHint());
    // Eight steps of 90 ms make a turn of 720 ms.
    m_timer.setInterval(90);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_nStep = (m_nStep + 1) % kDots;
        update();
    });
}

void CBusyIndicator::Start()
{
    m_nStep = 0;
    m_timer.start();
    show();
}

void CBusyIndicator::Stop()
{
    m_timer.stop();
    hide();
}

void CBusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const QPointF centre = QRectF(rect()).center();
    // In 18 pixels this gives 6.5; with the dot's own radius of 2 it reaches 8.5, just inside the
    // edge.
    const qreal radius = qMin(width(), height()) / 2.0 - 2.5;
    QColor colour = palette().color(QPalette::Highlight);
    for (int i = 0; i < kDots; ++i) {
        // The dot at the current step is the darkest; the ones behind it fade.
        const int age = (m_nStep - i + kDots) % kDots;
        // At step 2, dot 2 has age 0 and alpha 1, dot 1 has 0.875, dot 3 has age 7 and 0.125.
        colour.setAlphaF(1.0 - age / qreal(kDots));
        p.setBrush(colour);
        const qreal angle = 2 * M_PI * i / kDots;
        p.drawEllipse(centre + QPointF(radius * qCos(angle), radius * qSin(angle)), 2.0, 2.0);
    }
}
