/*
 * Draws the cells in memory: both makers start from the same blank image, paint their content and
 * finish with the frame. Pictures are wrapped without a copy before drawing, and a file type's
 * icon is looked up from specific to general.
 */
#include "wizard/Thumbnail.h"

#include <QApplication>
#include <QMimeDatabase>
#include <QPainter>
#include <QStyle>

#include "preview/Picture.h"

namespace {
QImage BlankCell()
{
    QImage cell(kCellWidth, kCellHeight, QImage::Format_RGB32);
    cell.fill(kCellBackground);
    return cell;
}

void DrawFrame(QPainter& painter)
{
    painter.setPen(QPen(kCellFrame, 0));
    painter.setBrush(Qt::NoBrush);
    // The outline drawn is one pixel larger than the given size, so the last lines fall at x 99
    // and y 89, inside the image.
    painter.drawRect(0, 0, kCellWidth - 1, kCellHeight - 1);
}
}  // namespace

QImage PictureImage(const CPicture& picture)
{
    // Drawing a null image paints nothing, so such a picture's cell stays white inside its frame.
    if (!picture.IsValid())
        return {};
    // The rows are packed without padding, so the stride is given: 101 pixels take 303 bytes,
    // where QImage would otherwise assume 304.
    return QImage(picture.Pixels(), int(picture.PixelWidth()), int(picture.PixelHeight()),
                  qsizetype(picture.PixelWidth()) * 3, QImage::Format_RGB888);
}

QImage MakePictureCell(const CPicture& picture)
{
    QImage cell = BlankCell();
    QPainter painter(&cell);
    // Placed by the picture's own size: the pixels are a reduced decode of it.
    const SRect r = FitPictureRect(picture.Width(), picture.Height(), kCellWidth, kCellHeight);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), PictureImage(picture));
    DrawFrame(painter);
    return cell;
}

QImage MakeIconCell(const QIcon& icon)
{
    QImage cell = BlankCell();
    QPainter painter(&cell);
    if (!icon.isNull())
        icon.paint(&painter, kCellIconRect);
    DrawFrame(painter);
    return cell;
}

QIcon FileTypeIcon(const QString& fileName)
{
    static const QMimeDatabase mimes;
    // Only the name is looked at, so the file need not exist on this machine.
    const QMimeType type = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    QIcon icon = QIcon::fromTheme(type.iconName());
    if (icon.isNull())
        icon = QIcon::fromTheme(type.genericIconName());
    // Without an application object there is no style to ask, and the icon stays null.
    if (icon.isNull() && qApp)
        icon = qApp->style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}
