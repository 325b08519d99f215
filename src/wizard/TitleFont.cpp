#include "wizard/TitleFont.h"

#include <QStringList>

QFont CreateTitleFont(const QFont& base)
{
    QFont font = base;
    // Tahoma when the machine has it; otherwise the closest sans face the system offers.
    font.setFamilies(QStringList{QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans"), QStringLiteral("sans-serif")});
    font.setPixelSize(24);
    // Wide letters, as the classic title font, without running out of the page.
    font.setStretch(QFont::Expanded);
    font.setBold(true);
    return font;
}
