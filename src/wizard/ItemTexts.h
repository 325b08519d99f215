#pragma once
// What a tile says of its item: its name, the folder it is grouped under, its tooltip and
// whether its data was written over.
// Taken on the scan's worker when the row is shown or renamed: the worker may rename an
// item while the list paints, so the UI thread never reads a scanning item's names itself.
#include <QString>

class CFSFile;

struct SItemTexts {
    QString name;
    // The item's folders below the volume's root, '/'-joined ("DCIM/100CANON", "LostFiles");
    // empty for an item at the top.
    QString folder;
    // Path, size, quality, state, what the decode told (frame size, a film's duration) and,
    // when the file system gave it, the date. For an entry written over: its path, why it
    // cannot be recovered, its state and date.
    QString tip;
    // An entry whose data later files took: no picture, listed apart and never chosen.
    bool writtenOver = false;
};

// Any thread that may read the item.
SItemTexts ItemTexts(CFSFile& item);
