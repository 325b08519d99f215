/*
 * Draws one decoded picture, either fitted to the frame's contents or pixel for pixel. SetPicture
 * and SetActualSize both recompute the minimum size, which a surrounding scroll area scrolls by,
 * and ask for a repaint. PictureRect decides where the picture lands and paintEvent draws it
 * there. A resize is announced through Resized, and whoever owns the picture may then decode more.
 */
#include "wizard/PreviewCanvas.h"

#include <QPainter>
#include <cmath>

#include "preview/Picture.h"
#include "wizard/Thumbnail.h"

CPreviewCanvas::CPreviewCanvas(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("Picture Preview Canvas"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    UpdateMinimumSize();
}

void CPreviewCanvas::SetPicture(const CPicture* picture)
{
    m_pPicture = picture;
    UpdateMinimumSize();
    update();
}

void CPreviewCanvas::SetActualSize(bool actual)
{
    m_bActualSize = actual;
    UpdateMinimumSize();
    update();
}

QSize CPreviewCanvas::ActualPictureSize() const
{
    if (m_pPicture == nullptr || !m_pPicture->IsValid())
        return {};
    // The decoded pixels, never the picture's own size: a smaller decode (a RAW's preview) is
    // shown as it is rather than blown up.
    const qreal ratio = devicePixelRatioF();
    // Rounded up so that no pixel is cut: 1001 pixels at a ratio of 2 take 501 units.
    return QSize(int(std::ceil(m_pPicture->PixelWidth() / ratio)), int(std::ceil(m_pPicture->PixelHeight() / ratio)));
}

void CPreviewCanvas::UpdateMinimumSize()
{
    QSize minimum(kWidth, kHeight);
    if (m_bActualSize) {
        const int edge = 2 * frameWidth();
        // The frame takes its width on both sides, so it is added to leave the whole picture room
        // inside.
        minimum = minimum.expandedTo(ActualPictureSize() + QSize(edge, edge));
    }
    setMinimumSize(minimum);
}

QRect CPreviewCanvas::PictureRect() const
{
    if (m_pPicture == nullptr || !m_pPicture->IsValid())
        return {};
    const QRect area = contentsRect();
    if (m_bActualSize) {
        const QSize size = ActualPictureSize();
        // Centres a smaller picture; a larger one starts at the left or top edge, since a negative
        // offset would put part of it out of reach.
        return QRect(area.left() + std::max(0, (area.width() - size.width()) / 2),
                     area.top() + std::max(0, (area.height() - size.height()) / 2), size.width(), size.height());
    }
    // Fits by the picture's own size, not its decoded pixels, so the rect stays the same when a
    // larger decode arrives.
    const SRect r = FitPictureRect(m_pPicture->Width(), m_pPicture->Height(), uint32_t(area.width()),
                                   uint32_t(area.height()));
    return QRect(area.left() + r.left, area.top() + r.top, r.right - r.left, r.bottom - r.top);
}

void CPreviewCanvas::paintEvent(QPaintEvent* event)
{
    {
        // The block ends this painter before QFrame::paintEvent draws on the same widget.
        QPainter painter(this);
        painter.fillRect(contentsRect(), kBackground);
        if (m_pPicture != nullptr && m_pPicture->IsValid()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform, !m_bActualSize);
            painter.drawImage(PictureRect(), PictureImage(*m_pPicture));
        } else if (m_pPicture != nullptr) {  // its decode failed
            painter.drawText(contentsRect(), Qt::AlignCenter, QStringLiteral("This item shows no picture."));
        }
    }
    QFrame::paintEvent(event);  // the sunken edge
}

void CPreviewCanvas::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    emit Resized();
}
