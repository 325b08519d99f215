#pragma once
// What a tile says of its item: its name, the folder it is grouped under, its tooltip and
// whether its data was written over.
// Taken on the scan's worker when the row is shown or renamed: the worker may rename an
// item while the list paints, so the UI thread never reads a scanning item's names itself.
#include <QString>
#include <cstdint>

#include "carve/FileType.h"
#include "items/FoundItem.h"

class CFSFile;

// The marks a tile carries: what state its item is in, and how whole it is.
enum ETileMark : uint32_t {
    kMarkExisting = 1u << 0,
    kMarkDeleted = 1u << 1,
    kMarkLost = 1u << 2,     // found by carving only
    kMarkJoined = 1u << 3,   // put together from fragments
    kMarkDamaged = 1u << 4,  // zeros where the card refused to be read
    kMarkCut = 1u << 5,      // its first part only
};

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

    // What the list filters and sorts by.
    EFileFamily family = EFileFamily::Other;
    EItemState state = EItemState::Lost;
    uint32_t marks = 0;  // ETileMark
    uint64_t size = 0;
    int64_t date = 0;            // the file system's date of the picture; 0: none known
    uint64_t place = UINT64_MAX;  // its first byte on the volume
    // What assistive technology says of the tile: name, kind, state and quality.
    QString spoken;
};

// Any thread that may read the item.
SItemTexts ItemTexts(CFSFile& item);

// "980 KB", "12.4 MB", "2.15 GB": sizes as the wizard says them.
QString BytesText(uint64_t bytes);
