/*
 * Turns an item and its decoded preview into the label and text rows of the side panel. The order
 * of the calls is the order on screen, and an empty text adds no row.
 */
#include "wizard/PreviewFacts.h"

#include "items/DirEntry.h"
#include "preview/PreviewItem.h"

namespace {
QString SizeText(uint32_t width, uint32_t height) { return QStringLiteral("%1 x %2").arg(width).arg(height); }

void Add(std::vector<SFactRow>& rows, const char* label, const std::string& text)
{
    if (!text.empty())
        rows.push_back({QString::fromLatin1(label), QString::fromStdString(text)});
}
}  // namespace

std::vector<SFactRow> PreviewFactRows(const CFSFile& item, const CPreviewItem& shown)
{
    std::vector<SFactRow> rows;
    Add(rows, "Name", item.m_strName);
    // The folders as the tile groups it: "DCIM/100CANON"; the card's top folder is "/".
    const std::string path = ItemPath(item);
    // A path of "DCIM/100CANON/A.JPG" is cut at its last slash to "DCIM/100CANON"; "A.JPG" has no
    // slash and gives "/".
    const size_t slash = path.rfind('/');
    Add(rows, "Folder", slash == std::string::npos ? std::string("/") : path.substr(0, slash));
    Add(rows, "State", StateText(item.m_found));

    const SPictureFacts& facts = shown.Facts();
    Add(rows, "Date taken", facts.dateTaken.value_or(std::string()));
    Add(rows, "Camera", CameraText(facts));
    Add(rows, "Exposure", ExposureText(facts));

    if (shown.Family() == EPictureFamily::Film) {
        const SFilmInfo& film = shown.Film();
        // Both sides must be known, or the row is left out. A film gets no "Pixel size" row, even
        // when a frame of it was decoded.
        if (film.width > 0 && film.height > 0)
            rows.push_back({QStringLiteral("Frame size"), SizeText(film.width, film.height)});
        Add(rows, "Duration", DurationText(film.durationSeconds));
        Add(rows, "Codec", film.codec);
    } else if (shown.Picture().IsValid()) {
        rows.push_back({QStringLiteral("Pixel size"), SizeText(shown.Picture().Width(), shown.Picture().Height())});
    }
    return rows;
}
