#pragma once
// The 100 x 90 cell that shows one found item in the result list: white, the picture
// fitted into it (never enlarged) or the icon of the item's type centred at 32 x 32, and a
// light-grey frame along its edge drawn last.
#include <QIcon>
#include <QImage>
#include <QString>

class CPicture;

inline constexpr int kCellWidth = 100;
inline constexpr int kCellHeight = 90;
inline const QColor kCellBackground(255, 255, 255);
inline const QColor kCellFrame(192, 192, 192);
// Where a type icon goes: (100 - 32) / 2, (90 - 32) / 2.
inline constexpr QRect kCellIconRect(34, 29, 32, 32);

// The decoded pixels as an image, without copying them (valid while `picture` lives).
QImage PictureImage(const CPicture& picture);
// A picture's cell. Any thread: it draws only into an image.
QImage MakePictureCell(const CPicture& picture);
// A cell with `icon` (which may be null: a white framed cell). UI thread.
QImage MakeIconCell(const QIcon& icon);
// The icon of a file's type, chosen by its name's extension: the desktop theme's icon for
// the MIME type, its generic icon, or the style's file icon. UI thread.
QIcon FileTypeIcon(const QString& fileName);
