#include "wizard/Pictures.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSvgRenderer>

// The resources live in a static library: the linker keeps them only when asked by name.
static void InitLumisaveResources() { Q_INIT_RESOURCE(lumisave); }

namespace {
qreal ScreenRatio() { return qGuiApp ? qGuiApp->devicePixelRatio() : 1.0; }

QIcon IconFromSvg(const QString& name)
{
    QIcon icon;
    for (int side : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(RenderSvg(name, QSize(side, side)));
    return icon;
}
}  // namespace

QPixmap RenderSvg(const QString& name, QSize size, qreal devicePixelRatio)
{
    static const bool initialised = (InitLumisaveResources(), true);
    (void)initialised;
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QSvgRenderer renderer(QStringLiteral(":/lumisave/%1.svg").arg(name));
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

// Not cached in statics: a pixmap must not outlive the application object.
QIcon AppIcon() { return IconFromSvg(QStringLiteral("lumisave")); }

QIcon DeviceIcon() { return IconFromSvg(QStringLiteral("device")); }

QPixmap WatermarkPixmap() { return RenderSvg(QStringLiteral("watermark"), QSize(152, 290), ScreenRatio()); }

QPixmap HeaderPixmap() { return RenderSvg(QStringLiteral("header"), QSize(48, 48), ScreenRatio()); }
