#pragma once
// A found item as a value: what it is, where its bytes lie on the volume, how long it is and
// how whole. Nothing in it points back to the driver that found it: its bytes are read by
// ReadItem from whatever volume the caller holds.
#include <cstdint>
#include <vector>

class CPictureFormat;

// A run of bytes on the volume.
struct SExtent {
    uint64_t offset = 0;
    uint64_t length = 0;
    bool operator==(const SExtent&) const = default;
};

enum class EItemState { Existing, Deleted, Lost };

struct SFoundItem {
    const CPictureFormat* format = nullptr;
    // In the item's order; their lengths add up to `length`.
    std::vector<SExtent> extents;
    uint64_t length = 0;
    // Carving cannot tell a deleted picture from a lost one: carved items are Lost; an entry
    // the file system still holds is Existing or Deleted.
    EItemState state = EItemState::Lost;
    // Ends where its format says it ends; false for a picture cut where its data stopped
    // being its own (a fragment's end).
    bool complete = true;
    // Shaped like a whole picture: listed even when no decoder of ours can show it.
    bool wellFormed = false;
    // An entry of the file system whose data no longer is what its name promises (its start
    // was written over): listed by its icon for what it is worth, never decoded.
    bool overwritten = false;
    // Some of its bytes lie where the medium refused to be read: they come out as zeros.
    bool unreadable = false;
    // A deleted or lost entry whose data is another file's now: no picture at all, so it is
    // not counted among the pictures found, never selected and never recovered. (A file that
    // still exists keeps its data, however damaged: it stays recoverable.)
    bool WrittenOver() const { return overwritten && state != EItemState::Existing; }
    // An entry whose data lies past the end of an image shorter than its volume (a copy that
    // stopped early): nothing of it can be read, so it is listed by its name only.
    bool pastEnd = false;
    // No picture to give back: not counted among those found, never selected or written.
    bool NothingToRecover() const { return WrittenOver() || pastEnd; }
};
