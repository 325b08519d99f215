#pragma once
// What the engine tells a front end while it works. The wizard's pages, the command line
// and the tests each implement these; the engine never touches a widget.
#include <cstdint>
#include <memory>
#include <string>

#include "io/Digest.h"
#include "items/DirEntry.h"

class CPicture;

class IScanView {
public:
    virtual ~IScanView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void SetCountText(const std::string& text) = 0;
    virtual void SetProgressRange(uint32_t high) = 0;  // the low end is 0
    virtual void SetProgressPos(uint32_t pos) = 0;
    // One shown row, in the order found. `thumbnail` is the picture decoded at the reduced
    // scale a 100 x 90 cell needs, or null for an item shown by its type's icon (a film).
    virtual void AddFoundRow(CFSFile* item, std::shared_ptr<const CPicture> thumbnail) = 0;
    // A row already shown now has its file-system name and folder (read from a folder found
    // after the row was shown).
    virtual void RowRenamed(CFSFile* /*item*/) {}
};

// NoToAll keeps this file and every other of the save run that exists already, unasked.
enum class EReplaceAnswer { Yes, YesToAll, No, NoToAll };

// A file a save run wrote: where below the destination folder, and the hashes of its bytes.
struct SSavedFile {
    std::string relativePath;
    SFileHashes hashes;
    bool damaged = false;
};

class ISaveView {
public:
    virtual ~ISaveView() = default;
    // The current item's bar: range 0..size, then the bytes written so far.
    virtual void SetItemRange(uint64_t size) = 0;
    virtual void SetItemPos(uint64_t pos) = 0;
    // Called after each item that was written to its end.
    virtual void StepSaveProgress() = 0;
    // Asked on the worker; the view answers (on a terminal, or in a modal box).
    virtual EReplaceAnswer AskReplace(const std::string& message) = 0;
    virtual void ShowFileError(const std::string& message) = 0;
    // Around each item of a save run; the front ends that list items one by one use them. An
    // item's end is told once its file is on the disk: after the next items have started.
    virtual void ItemStarted(const CFSFile& /*item*/) {}
    virtual void ItemEnded(const CFSFile& /*item*/, ESaveOutcome /*outcome*/) {}
    // Just before ItemEnded for an item whose file was written and reached the disk (whole
    // or with zeros where the medium could not be read).
    virtual void ItemSaved(const CFSFile& /*item*/, const SSavedFile& /*saved*/) {}
    // Before each item is begun, on the saving thread: where a front end may ask for the stop
    // (a stop asked here creates no file for the item).
    virtual void BetweenItems() {}
};
