#pragma once
// The destination page: the folder the pictures are saved to, starting at the pictures
// folder (or the documents folder), with a warning when it lies on the device being scanned
// and an offer to make it when it does not exist; and whether the pictures keep the folders
// they had on the card (off at first, then as the user left it for the program's run).
#include <cstdint>
#include <functional>
#include <optional>

#include "wizard/WizardPage.h"

class CElidedLabel;
class QCheckBox;
class QLabel;
class QPushButton;

class CStep3Page : public CWizardPage {
    Q_OBJECT
public:
    explicit CStep3Page(QWidget* parent = nullptr);
    void OnSetActive() override;

    // True when `folder` may be used; asks the user when it lies on the scanned device.
    bool ConfirmDestinationDrive(const QString& folder);
    // True when the chosen folder exists, or the user agreed to make it and it was made.
    // Otherwise the page stays: after a failure the reason is shown; after No the home
    // folder is proposed instead.
    bool EnsureFolderExists();
    // Removes the folder EnsureFolderExists made last, while it is still empty.
    void RemoveFolderJustMade();
    // True when the pictures chosen fit into the free space of the chosen folder's drive (or
    // it cannot be told); otherwise says so, and the page stays.
    bool ConfirmRoomForPictures();

    // The free bytes of the file system holding `folder` (the nearest folder that exists);
    // nothing when it cannot be told. Tests put a probe in place.
    using FreeSpaceProbe = std::function<std::optional<uint64_t>(const QString& folder)>;
    void SetFreeSpaceProbe(FreeSpaceProbe probe) { m_freeSpace = std::move(probe); }
    // What the save will write and the room there: "12 pictures, 48.3 MB, will be written;
    // 120 GB are free there".
    QLabel* SpaceLabel() const { return m_pSpace; }

    // Where saving starts: the user's pictures folder, else the documents folder, whichever
    // exists; when neither does, the pictures folder all the same (Next offers to make it);
    // the home folder when there is no pictures folder to speak of.
    static QString DefaultFolder();

    // Asks for a folder; tests answer in place of the folder dialog. Empty: cancelled.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    CElidedLabel* FolderLabel() const { return m_pFolder; }
    QPushButton* BrowseButton() const { return m_pBrowse; }
    QCheckBox* KeepFoldersBox() const { return m_pKeepFolders; }
    // Saved as DCIM/100CANON/... below the destination rather than side by side.
    bool KeepFolders() const;

    // The destination, a full path ending in '/' once set; empty when none is known.
    QString m_strFolder;
    // The folder the user agreed to use on the drive being scanned, and for which drive.
    QString m_strConfirmedFolder;
    const CFSDriver* m_pConfirmedFor = nullptr;
    QString m_strMadeFolder;

private:
    void OnBrowse();
    void SetFolder(const QString& folder);
    void UpdateSpaceText();
    // The bytes the chosen pictures take on a disk, each file rounded up to whole blocks.
    uint64_t BytesToWrite(int* pictures) const;

    CElidedLabel* m_pFolder;
    QPushButton* m_pBrowse;
    QCheckBox* m_pKeepFolders;
    QLabel* m_pSpace;
    FolderChooser m_chooseFolder;
    FreeSpaceProbe m_freeSpace;
};
