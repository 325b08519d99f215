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
    texts.writtenOver = item.m_found.NothingToRecover();
    const QString state = QString::fromStdString(StateText(item.m_found));
    if (texts.writtenOver) {
        // Its size and rating would tell of the later files' data, not of the picture it was.
        texts.tip = QStringLiteral("%1\nThe file's data was written over by later pictures and cannot be "
                                   "recovered.\nState: %2")
                        .arg(path, state);
    } else {
        texts.tip = QStringLiteral("%1\nSize: %2\nQuality: %3\nState: %4")
                        .arg(path, QString::fromStdString(item.GetSizeText(false)),
                             QString::fromStdString(item.GetQualityText()), state);
        const std::string media = MediaText(item);
        if (!media.empty())
            texts.tip += QStringLiteral("\n") +
                         (item.m_dDurationSeconds > 0 ? QStringLiteral("Film: ") : QStringLiteral("Picture: ")) +
                         QString::fromStdString(media);
    }
    // A carved item's times are those of the scan: no date of the picture's own.
    if (item.m_bFileTimes)
        texts.tip += QStringLiteral("\nDate: ") + QString::fromStdString(DateText(item.m_tModified));
    return texts;
}
