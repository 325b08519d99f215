#pragma once
// The side panel's facts of the picture shown in "Photo Preview": what the card says of the
// item (name, folder, state) and what the item says of itself (when and with which camera it
// was taken, at which exposure, its pixel size; a film's frame size, duration and codec).
#include <QString>
#include <vector>

class CFSFile;
class CPreviewItem;

struct SFactRow {
    QString label;  // "Camera"
    QString text;   // "Canon EOS 20D"
};

// In the panel's order; a fact that is not known has no row.
std::vector<SFactRow> PreviewFactRows(const CFSFile& item, const CPreviewItem& shown);
