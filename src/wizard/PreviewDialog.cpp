#include "wizard/PreviewDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "items/DirEntry.h"
#include "wizard/Thumbnail.h"

CPreviewCanvas::CPreviewCanvas(const CPicture& picture, QWidget* parent) : QFrame(parent), m_picture(picture)
{
    setObjectName(QStringLiteral("Picture Preview Canvas"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    setFixedSize(kWidth, kHeight);
}

QRect CPreviewCanvas::PictureRect() const
{
    const QRect area = contentsRect();
    const SRect r = FitPictureRect(m_picture.Width(), m_picture.Height(), uint32_t(area.width()),
                                   uint32_t(area.height()));
    return QRect(area.left() + r.left, area.top() + r.top, r.right - r.left, r.bottom - r.top);
}

void CPreviewCanvas::paintEvent(QPaintEvent* event)
{
    {
        QPainter painter(this);
        painter.fillRect(contentsRect(), kBackground);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(PictureRect(), PictureImage(m_picture));
    }
    QFrame::paintEvent(event);  // the sunken edge
}

CPreviewDialog::CPreviewDialog(const uint8_t* bytes, uint32_t length, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Photo Preview"));
    m_strSize = QStringLiteral("Size: ") + QString::fromStdString(FormatSizeText(length, false));
    // Decoded no larger than the canvas needs; the texts still give the picture's own size.
    if (m_picture.DecodeJpeg(bytes, length, CPreviewCanvas::kWidth, CPreviewCanvas::kHeight))
        m_strDimensions = QString::asprintf("%dx%dx%d", int(m_picture.Width()), int(m_picture.Height()),
                                            int(m_picture.BitsPerPixel()));

    m_pCanvas = new CPreviewCanvas(m_picture, this);

    auto* attributes = new QGroupBox(QStringLiteral("Picture Attributes"), this);
    auto* sizeLabel = new QLabel(m_strSize, attributes);
    sizeLabel->setObjectName(QStringLiteral("sizeText"));
    auto* dimensionsLabel = new QLabel(m_strDimensions, attributes);
    dimensionsLabel->setObjectName(QStringLiteral("dimensionsText"));
    auto* attributesLayout = new QVBoxLayout(attributes);
    attributesLayout->addWidget(sizeLabel);
    attributesLayout->addWidget(dimensionsLabel);
    attributesLayout->addStretch();
    attributes->setMinimumWidth(150);

    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);

    auto* side = new QVBoxLayout;
    side->addWidget(attributes, 1);
    side->addSpacing(16);
    side->addWidget(close, 0, Qt::AlignRight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 12, 10);
    layout->setSpacing(14);
    layout->addWidget(m_pCanvas, 0, Qt::AlignTop);
    layout->addLayout(side);
    setLayout(layout);
}
