/*
 * Lets the user choose the folder the pictures are saved to and runs the checks on that choice.
 * The path in m_strFolder is what the label, the space line and the checks share; SetFolder
 * changes it and refreshes both texts together. The checks for the drive, the folder and the room
 * each return a bool, and where one fails the user has already been asked or told why, so a caller
 * needs no message of its own. EnsureFolderExists remembers a folder it made, which is what lets
 * RemoveFolderJustMade take back that one and no other.
 */
#include "wizard/Step3Page.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QVBoxLayout>

#include "fs/FSDriver.h"
#include "items/DirEntry.h"
#include "io/SameDevice.h"
#include "wizard/ElidedLabel.h"
#include "wizard/MessageBoxes.h"
#include "wizard/Pictures.h"
#include "wizard/ItemTexts.h"
#include "wizard/WizardButtons.h"

namespace {
// An empty path stays empty rather than becoming "/", so that OnBrowse can still tell a cancelled
// choice from the root folder. "/home/a" becomes "/home/a/", and "/home/a/" is left as it is.
QString WithSlash(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// A cancelled dialog gives a null string, which WithSlash passes on as empty.
QString DefaultFolderChooser(QWidget* parent)
{
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Select folder"));
}

bool IsFolder(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

std::optional<uint64_t> SystemFreeSpace(const QString& folder)
{
    // A folder still to be made lies on the drive of the nearest one that exists.
    QDir dir(folder);
    // Leaving the loop when cdUp() fails matters: dir is then unchanged, and the loop would never
    // end.
    while (!dir.exists() && !dir.isRoot())
        if (!dir.cdUp())
            break;
    const QStorageInfo storage(dir.absolutePath());
    if (!storage.isValid() || !storage.isReady())
        return std::nullopt;
    // bytesAvailable() can give -1, which as an unsigned number would read as an enormous amount
    // of free space; it counts as 0 instead.
    return uint64_t(std::max<qint64>(storage.bytesAvailable(), 0));
}
}  // namespace

QString CStep3Page::DefaultFolder()
{
    // writableLocation() may name a folder that is not there, or give an empty path when it knows
    // none, so existing and being empty are tested separately below.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (IsFolder(pictures))
        return WithSlash(pictures);
    if (IsFolder(documents))
        return WithSlash(documents);
    return WithSlash(pictures.isEmpty() ? QDir::homePath() : pictures);
}

// The folder label and the space line get no text here: OnSetActive fills both each time the page
// is shown.
CStep3Page::CStep3Page(QWidget* parent)
    : CWizardPage(parent), m_strFolder(DefaultFolder()), m_chooseFolder(DefaultFolderChooser),
      m_freeSpace(SystemFreeSpace)
{
    setTitle(QStringLiteral("Recover pictures"));
    setSubTitle(QStringLiteral("Select the location of your hard drive, and click 'Next'"));
    setPixmap(QWizard::LogoPixmap, HeaderPixmap());

    auto* group = new QGroupBox(QStringLiteral("Destination folder"), this);
    m_pFolder = new CElidedLabel(group);
    m_pFolder->setAccessibleName(QStringLiteral("Destination folder"));
    m_pBrowse = new QPushButton(QStringLiteral("Browse..."), group);
    connect(m_pBrowse, &QPushButton::clicked, this, &CStep3Page::OnBrowse);
    auto* groupLayout = new QGridLayout(group);
    groupLayout->setContentsMargins(12, 18, 12, 18);
    groupLayout->addWidget(new QLabel(QStringLiteral("Location:"), group), 0, 0);
    groupLayout->addWidget(m_pFolder, 0, 1);
    groupLayout->addWidget(m_pBrowse, 0, 2);
    m_pKeepFolders = new QCheckBox(QStringLiteral("&Keep the folders of the card"), group);
    m_pKeepFolders->setToolTip(QStringLiteral("Save each picture in the folders it was found in "
                                              "(DCIM/100CANON/...) below the destination folder"));
    groupLayout->addWidget(m_pKeepFolders, 1, 1, 1, 2);
    m_pSpace = new QLabel(group);
    m_pSpace->setObjectName(QStringLiteral("spaceText"));
    m_pSpace->setWordWrap(true);
    groupLayout->addWidget(m_pSpace, 2, 1, 1, 2);
    // Spare width goes to the middle column, so a long path gets the room and the "Browse..."
    // button keeps its size.
    groupLayout->setColumnStretch(1, 1);

    auto* saves = new QLabel(QStringLiteral("Corvane Lumisave will save pictures that selected to your hard drive."),
                             this);
    saves->setWordWrap(true);
    auto* notice = new QLabel(QStringLiteral("Notice: It is recommended to save the lost/deleted pictures on another "
                                             "drive! Otherwise other lost/deleted pictures could be overwritten."),
                              this);
    notice->setWordWrap(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(group);
    layout->addSpacing(20);
    layout->addWidget(saves);
    layout->addSpacing(6);
    layout->addWidget(notice);
    layout->addStretch();
}

// The space line is worked out anew at each showing, since the selection or the free space may
// have changed since the last one.
void CStep3Page::OnSetActive()
{
    SetWizardButtons(kWizBack | kWizNext);
    m_pFolder->SetFullText(m_strFolder);
    UpdateSpaceText();
}

// Rounds each size up to 4096 bytes before adding: 1 byte counts as 4096, 4096 stays 4096, 4097
// becomes 8192, and an empty file adds nothing. Without a frame there are no items, and the result
// is 0. `pictures` may be null when the count is not wanted.
uint64_t CStep3Page::BytesToWrite(int* pictures) const
{
    constexpr uint64_t kBlock = 4096;
    uint64_t bytes = 0;
    const std::vector<CFSFile*> items = Frame() != nullptr ? Frame()->SelectedItems() : std::vector<CFSFile*>{};
    for (const CFSFile* item : items)
        bytes += (item->GetSize() + kBlock - 1) / kBlock * kBlock;
    if (pictures != nullptr)
        *pictures = int(items.size());
    return bytes;
}

void CStep3Page::UpdateSpaceText()
{
    int pictures = 0;
    const uint64_t bytes = BytesToWrite(&pictures);
    QString text = pictures == 1 ? QStringLiteral("1 picture, %1, will be written").arg(BytesText(bytes))
                                 : QStringLiteral("%1 pictures, %2, will be written").arg(pictures).arg(BytesText(bytes));
    // Tests whether there is an answer, not its value: a full drive still shows its 0 bytes, while
    // an unknown amount leaves this part of the sentence out.
    if (const std::optional<uint64_t> free = m_freeSpace(m_strFolder))
        text += QStringLiteral("; %1 %2 free there").arg(BytesText(*free), *free == 1 ? QStringLiteral("is")
                                                                                       : QStringLiteral("are"));
    m_pSpace->setText(text + QLatin1Char('.'));
}

// Measures the pictures and the drive again instead of relying on the figures the page shows,
// which may be out of date by now.
bool CStep3Page::ConfirmRoomForPictures()
{
    int pictures = 0;
    const uint64_t bytes = BytesToWrite(&pictures);
    const std::optional<uint64_t> free = m_freeSpace(m_strFolder);
    // An exact fit passes: 8192 bytes to write into 8192 free ones raise no message.
    if (!free || bytes <= *free)
        return true;
    const QString chosen = pictures == 1 ? QStringLiteral("The picture chosen needs")
                                         : QStringLiteral("The %1 pictures chosen need").arg(pictures);
    // One arg() call with all five texts fills them in a single pass, so a "%1" inside the
    // folder's name is not taken for a placeholder.
    AskUser(this, QStringLiteral("%1 %2, but only %3 %4 free in %5. Choose a folder on another drive, or fewer "
                                 "pictures.")
                      .arg(chosen, BytesText(bytes), BytesText(*free), *free == 1 ? QStringLiteral("is") : QStringLiteral("are"),
                           m_strFolder));
    return false;
}

bool CStep3Page::KeepFolders() const { return m_pKeepFolders->isChecked(); }

// The drive question comes before SetFolder, so a No leaves the previous folder, its label and its
// space line untouched.
void CStep3Page::OnBrowse()
{
    const QString chosen = WithSlash(m_chooseFolder(this));
    if (chosen.isEmpty())
        return;  // cancelled, or a place without a path: the previous folder stays
    if (!ConfirmDestinationDrive(chosen))
        return;
    SetFolder(chosen);
}

// Stores the path as given: callers pass it through WithSlash first, and ask about the drive
// themselves where that is needed.
void CStep3Page::SetFolder(const QString& folder)
{
    m_strFolder = folder;
    m_pFolder->SetFullText(m_strFolder);
    UpdateSpaceText();
}

bool CStep3Page::EnsureFolderExists()
{
    // Forgets the folder of an earlier call first. Otherwise RemoveFolderJustMade could remove a
    // folder that this time was found already there.
    m_strMadeFolder.clear();
    if (IsFolder(m_strFolder))
        return true;
    if (AskUser(this, QStringLiteral("The folder %1 does not exist. Would you like to create it?").arg(m_strFolder),
                QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) != QMessageBox::Yes) {
        SetFolder(WithSlash(QDir::homePath()));
        return false;
    }
    // mkpath() makes missing parents too, but only the innermost folder is remembered, so the
    // parents stay when RemoveFolderJustMade runs.
    if (QDir().mkpath(m_strFolder)) {
        m_strMadeFolder = m_strFolder;
        return true;
    }
    AskUser(this, QStringLiteral("The folder %1 could not be created. Please select another location.")
                      .arg(m_strFolder));
    return false;
}

void CStep3Page::RemoveFolderJustMade()
{
    if (!m_strMadeFolder.isEmpty())
        QDir().rmdir(m_strMadeFolder);  // only while empty
    // Cleared even when rmdir() refused, so a second call does nothing.
    m_strMadeFolder.clear();
}

bool CStep3Page::ConfirmDestinationDrive(const QString& folder)
{
    // The device being scanned is the scan page's; before a device was chosen there is none.
    const CFSDriver* scanned = Frame() ? Frame()->ScannedDriver() : nullptr;
    // Without a path or a driver there is nothing to compare, and the folder passes without a
    // question.
    if (folder.isEmpty() || scanned == nullptr)
        return true;
    // Asked once for a folder: a Yes on Browse holds on Next too.
    if (folder == m_strConfirmedFolder && scanned == m_pConfirmedFor)
        return true;
    if (!IsOnScannedDevice(folder.toStdString(), scanned->Source()))
        return true;
    const bool yes = AskUser(this,
                             QStringLiteral("You are about to restore picture to the same driver it was erased from, "
                                            "which is not recommended"),
                             QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    // Only a Yes is remembered, and as a pair: another folder or another driver is asked about
    // again, and so is the same folder after a No.
    if (yes) {
        m_strConfirmedFolder = folder;
        m_pConfirmedFor = scanned;
    }
    return yes;
}
