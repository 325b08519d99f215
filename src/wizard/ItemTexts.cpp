/*
 * Turns a found item into the plain values a tile shows, filters and sorts by. ItemTexts reads the
 * item and fills one SItemTexts; an item with nothing to recover takes its own way through the
 * tooltip, the marks and the spoken text, which then leave out its quality. BytesText stands apart
 * and only formats a size.
 */
#include "wizard/ItemTexts.h"

#include "carve/PictureFormat.h"
#include "items/DirEntry.h"

namespace {
// "JPG picture", "CR2 RAW picture", "MP4 film".
QString KindText(FileType type, EFileFamily family)
{
    const QString name = QString::fromStdString(FileTypeText(type));
    switch (family) {
    case EFileFamily::Photo: return name + QStringLiteral(" picture");
    case EFileFamily::Raw: return name + QStringLiteral(" RAW picture");
    case EFileFamily::Film: return name + QStringLiteral(" film");
    case EFileFamily::Other: break;
    }
    return name + QStringLiteral(" file");
}

// One mark for the state, then those that tell how whole the item is: a deleted item in two
// extents that is not complete gets kMarkDeleted, kMarkJoined and kMarkCut. With nothing to
// recover, only the state is marked.
uint32_t MarksOf(const SFoundItem& found)
{
    uint32_t marks = 0;
    switch (found.state) {
    case EItemState::Existing: marks |= kMarkExisting; break;
    case EItemState::Deleted: marks |= kMarkDeleted; break;
    case EItemState::Lost: marks |= kMarkLost; break;
    }
    if (found.NothingToRecover())
        return marks;
    if (found.extents.size() > 1)
        marks |= kMarkJoined;
    // Overwritten counts as damage only for an existing item; a deleted or lost one gets no mark
    // for it.
    if (found.unreadable || (found.overwritten && found.state == EItemState::Existing))
        marks |= kMarkDamaged;
    if (!found.complete)
        marks |= kMarkCut;
    return marks;
}
}  // namespace

SItemTexts ItemTexts(CFSFile& item)
{
    SItemTexts texts;
    texts.name = QString::fromStdString(item.m_strName);
    const QString path = QString::fromStdString(ItemPath(item));
    // DCIM/100CANON/IMG_1.JPG is cut at its last slash, which leaves DCIM/100CANON; without a
    // slash the folder stays empty.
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

    // The format found with the item wins; the name is asked only when there is none. If neither
    // gives one, the type is kFileTypeNone.
    const CPictureFormat* format = item.m_found.format != nullptr ? item.m_found.format
                                                                  : PictureFormatForName(item.m_strName);
    const FileType type = format != nullptr ? format->Type() : kFileTypeNone;
    texts.family = FamilyOf(type);
    texts.state = item.m_found.state;
    texts.marks = MarksOf(item.m_found);
    texts.size = item.GetSize();
    texts.date = item.m_bFileTimes ? item.m_tModified : 0;
    // Without extents the place keeps its default UINT64_MAX, which no real offset reaches.
    if (!item.m_found.extents.empty())
        texts.place = item.m_found.extents.front().offset;
    texts.spoken = QStringLiteral("%1, %2, %3").arg(texts.name, KindText(type, texts.family), state);
    if (texts.writtenOver)
        texts.spoken += QStringLiteral(", written over");
    else
        texts.spoken += QStringLiteral(", ") + QString::fromStdString(item.GetQualityText());
    return texts;
}

// Units are decimal. Kilobytes round up, so 1 byte reads 1 KB and 1001 bytes read 2 KB, while 0
// stays 0 KB; the larger units round to their last digit.
QString BytesText(uint64_t bytes)
{
    if (bytes < 1000 * 1000)
        return QStringLiteral("%1 KB").arg((bytes + 999) / 1000);
    if (bytes < uint64_t{1000} * 1000 * 1000)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1e6, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / 1e9, 0, 'f', 2);
}
