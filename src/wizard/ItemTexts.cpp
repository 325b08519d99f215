#include "wizard/ItemTexts.h"

#include "items/DirEntry.h"

SItemTexts ItemTexts(CFSFile& item)
{
    SItemTexts texts;
    texts.name = QString::fromStdString(item.m_strName);
    const QString path = QString::fromStdString(ItemPath(item));
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0)
        texts.folder = path.left(slash);
    texts.tip = QStringLiteral("%1\nSize: %2\nQuality: %3\nState: %4")
                    .arg(path, QString::fromStdString(item.GetSizeText(false)),
                         QString::fromStdString(item.GetQualityText()),
                         QString::fromStdString(StateText(item.m_found)));
    const std::string media = MediaText(item);
    if (!media.empty())
        texts.tip += QStringLiteral("\n") + (item.m_dDurationSeconds > 0 ? QStringLiteral("Film: ") : QStringLiteral("Picture: ")) +
                     QString::fromStdString(media);
    // A carved item's times are those of the scan: no date of the picture's own.
    if (item.m_bFileTimes)
        texts.tip += QStringLiteral("\nDate: ") + QString::fromStdString(DateText(item.m_tModified));
    return texts;
}
