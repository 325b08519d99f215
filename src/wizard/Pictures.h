#pragma once
// The program's own pictures, drawn from the SVG files in its resources at the size each
// place needs.
#include <QIcon>
#include <QPixmap>
#include <QSize>

// The application's icon, at the sizes window managers and menus ask for.
QIcon AppIcon();
// The device list's drive icon.
QIcon DeviceIcon();
// 152 x 290, left of the welcome and completion pages.
QPixmap WatermarkPixmap();
// The colour of the watermark's bottom edge: the band continues in it below the picture
// when the page is taller.
inline constexpr QRgb kWatermarkBandColour = 0xff1f9e9a;
// 48 x 48, at the top right of the four interior pages.
QPixmap HeaderPixmap();
// Renders one of the resources (":/lumisave/NAME.svg") at `size` device-independent pixels.
QPixmap RenderSvg(const QString& name, QSize size, qreal devicePixelRatio = 1.0);
