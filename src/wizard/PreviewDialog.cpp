/*
 * Decodes one item and lays out a dialog around the result. The constructor works in a fixed
 * order: title and size text, choice of decoder, decode into m_picture, dimensions text, then the
 * widgets. The canvas keeps only a reference to m_picture, so it paints what the dialog holds and
 * must not be painted once the dialog is gone. A failed decode still builds the widgets, with an
 * empty dimensions text; IsValid then tells whether there is a picture, and exec returns at once
 * without one.
 */
#include "wizard/PreviewDialog.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "carve/PictureFormat.h"
#include "items/DirEntry.h"
#include "preview/ItemPicture.h"
#include "wizard/ElidedLabel.h"
#include "wizard/Thumbnail.h"

namespace {
// "2024-05-01 14:03    120 KB (123456 Bytes)"; a carved item has no date of its own.
QString DetailsText(const CFSFile& item)
{
    const QString size = QString::fromStdString(item.GetSizeText(true));
    if (!item.m_bFileTimes)
        return size;
    return QString::fromStdString(DateText(item.m_tModified)) + QStringLiteral("    ") + size;
}
}  // namespace

CPreviewCanvas::CPreviewCanvas(const CPicture& picture, QWidget* parent) : QFrame(parent), m_picture(picture)
{
    setObjectName(QStringLiteral("Picture Preview Canvas"));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(1);
    // Fixed, because the dialog decodes to these same numbers before the canvas exists.
    setFixedSize(kWidth, kHeight);
}

QRect CPreviewCanvas::PictureRect() const
{
    // The area inside the one-pixel frame: 518 x 388 at (1, 1) of the 520 x 390 widget.
    const QRect area = contentsRect();
    const SRect r = FitPictureRect(m_picture.Width(), m_picture.Height(), uint32_t(area.width()),
                                   uint32_t(area.height()));
    // Moves the fitted rectangle from the contents' corner to the widget's coordinates; right
    // minus left is taken as the width, so the far edges count as exclusive.
    return QRect(area.left() + r.left, area.top() + r.top, r.right - r.left, r.bottom - r.top);
}

void CPreviewCanvas::paintEvent(QPaintEvent* event)
{
    {
        // In a block of its own so that this painter ends before QFrame opens another: Qt allows
        // one active painter on a widget at a time.
        QPainter painter(this);
        painter.fillRect(contentsRect(), kBackground);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(PictureRect(), PictureImage(m_picture));
    }
    QFrame::paintEvent(event);  // the sunken edge
}

// The temporary source lives until the delegated constructor returns, which covers the whole
// decode.
CPreviewDialog::CPreviewDialog(const CFSFile& item, const uint8_t* bytes, uint32_t length, QWidget* parent)
    : CPreviewDialog(item, MemorySource(bytes, length), parent)
{
}

CPreviewDialog::CPreviewDialog(const CFSFile& item, const SItemSource& source, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromStdString(item.m_strName) + QStringLiteral(" - Photo Preview"));
    m_strSize = QStringLiteral("Size: ") + QString::fromStdString(FormatSizeText(source.size, false));
    // Decoded no larger than the canvas needs; the texts still give the picture's own size.
    EPictureFamily family = EPictureFamily::Jpeg;
    // An item without a format skips the lookup and is tried as JPEG.
    if (item.m_found.format != nullptr && !FindPictureFamily(item.m_found.format->Type(), family))
        family = EPictureFamily::Jpeg;  // no decoder of ours reads it: it will not decode
    // The mask drops the alpha byte that rgb() sets: 0xFFA4A3A5 becomes 0xA4A3A5.
    const SPictureTarget canvas{CPreviewCanvas::kWidth, CPreviewCanvas::kHeight,
                                uint32_t(CPreviewCanvas::kBackground.rgb() & 0xFFFFFF)};
    SFilmInfo film;
    if (DecodeItemPicture(family, source, canvas, m_picture, &film)) {
        if (family == EPictureFamily::Film) {
            m_strDimensions = QString::asprintf("%dx%d", int(film.width), int(film.height));
            const std::string duration = DurationText(film.durationSeconds);
            // An empty duration leaves the frame size alone, with no trailing comma.
            if (!duration.empty())
                m_strDimensions += QStringLiteral(", ") + QString::fromStdString(duration);
        }
        else if (family == EPictureFamily::Raw)
            m_strDimensions = QString::asprintf("Preview %dx%d", int(m_picture.Width()), int(m_picture.Height()));
        else
            m_strDimensions = QString::asprintf("%dx%dx%d", int(m_picture.Width()), int(m_picture.Height()),
                                                int(m_picture.BitsPerPixel()));
    }

    m_pCanvas = new CPreviewCanvas(m_picture, this);
    // As wide as the canvas: a long path is shortened, never widens the dialog.
    auto* under = new QWidget(this);
    under->setFixedWidth(CPreviewCanvas::kWidth);
    m_pPath = new CElidedLabel(under);
    m_pPath->SetFullText(QString::fromStdString(ItemPath(item)));
    m_pDetails = new QLabel(DetailsText(item), under);
    m_pDetails->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* underLayout = new QHBoxLayout(under);
    underLayout->setContentsMargins(0, 0, 0, 0);
    underLayout->setSpacing(12);
    // Only the path stretches: it gets what the date and size leave of the 520 pixels, less the
    // spacing of 12.
    underLayout->addWidget(m_pPath, 1);
    underLayout->addWidget(m_pDetails);
    auto* picture = new QVBoxLayout;
    picture->setSpacing(6);
    picture->addWidget(m_pCanvas);
    picture->addWidget(under);
    picture->addStretch();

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
    // The group takes the spare height and so holds Close at the bottom.
    side->addWidget(attributes, 1);
    side->addSpacing(16);
    side->addWidget(close, 0, Qt::AlignRight);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 12, 10);
    layout->setSpacing(14);
    layout->addLayout(picture);
    layout->addLayout(side);
    setLayout(layout);
}
