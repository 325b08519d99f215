/*
 * Shows the drives in a two-column list, lets the user add a disk image or copy a card to one, and
 * hands out the driver of the selected row. A row holds either a borrowed pointer to an open
 * driver or the index of a drive that must first be opened through the disk service. Refresh, a
 * change told by the service, an opened image and a finished copy all rebuild the list in one
 * order: DevicesRebuilt is emitted, the device list changes, then FillDeviceList makes new rows.
 * Changes that come at a bad moment are remembered in m_bStale.
 */
#include "wizard/Step1Page.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <unistd.h>
#include <utility>

#include "carve/FormatSet.h"
#include "fs/FSDriver.h"
#include "io/SameDevice.h"
#include "udisks/DiskService.h"
#include "wizard/MessageBoxes.h"
#include "wizard/Pictures.h"
#include "wizard/Drives.h"
#include "wizard/ImageCopyDialog.h"
#include "wizard/WizardButtons.h"

namespace {
// The initial value of m_chooseImage. A cancelled dialog gives an empty string, which OnOpenImage
// takes as "leave everything as it is".
QString DefaultImageChooser(QWidget* parent)
{
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open disk image"), QString(),
                                        QStringLiteral("Disk images (*.img *.dd *.raw *.bin *.ima *.vfd *.E01 *.e01 *.001 *.000 *.aa);;"
                                                       "Evidence images (*.E01 *.e01);;"
                                                       "Split images (*.001 *.000 *.aa);;"
                                                       "All files (*)"));
}

// The initial value of m_chooseTarget. The save dialog itself asks before an existing file is
// replaced, so OnCopyToImage does not ask; an empty string means cancelled.
QString DefaultImageTargetChooser(QWidget* parent, const QString& suggested)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Copy the card to an image"), suggested,
                                        QStringLiteral("Disk images (*.img);;All files (*)"));
}

}  // namespace

QString DeniedDrivesText(const std::vector<std::string>& denied, bool administrator)
{
    QStringList names;
    for (const std::string& d : denied)
        names << QString::fromStdString(d);
    // The count is filled in first, then the names take the lowest place marker left. Two drives
    // give "2 drives could not be read (%2)." and then the names in place of %2; the text for one
    // drive has only %1, which goes to the name.
    QString text = (denied.size() == 1 ? QStringLiteral("1 drive could not be read (%1).")
                                       : QStringLiteral("%1 drives could not be read (%2).").arg(denied.size()))
                       .arg(names.join(QStringLiteral("; ")));
    // Advice that fits the case: the program is meant to run as the user, never as root.
    if (administrator)
        text += QStringLiteral(" Not even the administrator may read it here: the system keeps it closed (a "
                               "container, or its security rules).");
    else
        text += QStringLiteral(" Where the system's disk service runs, a card is listed and opened for you once "
                               "the system agrees; otherwise join the group that owns the device (usually "
                               "'disk') and press Refresh.");
    return text;
}

namespace {

QLabel* WrappedLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    return label;
}
}  // namespace

CStep1Page::CStep1Page(CDrives& drives, QWidget* parent)
    : CWizardPage(parent), m_drives(drives), m_chooseImage(DefaultImageChooser),
      m_chooseTarget(DefaultImageTargetChooser)
{
    setTitle(QStringLiteral("Select the storage device to scan"));
    setSubTitle(QStringLiteral("Recoverable pictures will be found on the selected storage device. To start "
                               "searching, select the storage device and click 'Next'."));
    setPixmap(QWizard::LogoPixmap, HeaderPixmap());

    auto* available = new QLabel(QStringLiteral("Available devices"), this);
    m_pList = new QTreeWidget(this);
    m_pList->setAccessibleName(QStringLiteral("Available devices"));
    m_pList->setColumnCount(2);
    m_pList->setHeaderHidden(true);
    m_pList->setRootIsDecorated(false);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_pList->setIconSize(QSize(32, 32));
    m_pList->setUniformRowHeights(true);
    // Without this the last column would take the spare width; the capacity column is to stay at
    // 80 pixels while the name column stretches.
    m_pList->header()->setStretchLastSection(false);
    m_pList->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_pList->header()->setSectionResizeMode(1, QHeaderView::Fixed);
    m_pList->header()->resizeSection(1, 80);
    m_pList->setMinimumWidth(300);
    m_pList->setTextElideMode(Qt::ElideMiddle);
    // FillDeviceList selects a row itself, so this also runs when the list is rebuilt and not only
    // on a click.
    connect(m_pList, &QTreeWidget::itemSelectionChanged, this, [this] { SetWizardButtons(kWizBack | kWizNext); });

    m_pNote = WrappedLabel(QString(), this);
    m_pNote->setObjectName(QStringLiteral("accessNote"));
    m_pNote->setStyleSheet(QStringLiteral("color: #9c2a00;"));
    m_pNote->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_pNote->hide();

    m_pSource = WrappedLabel(QString(), this);
    m_pSource->setObjectName(QStringLiteral("sourceNote"));
    m_pSource->setStyleSheet(QStringLiteral("color: #606060;"));

    // A card put in or taken out: the service tells; a burst of changes is one refresh.
    m_pWatch = new CDiskWatch(this);
    m_pSettle = new QTimer(this);
    m_pSettle->setSingleShot(true);
    m_pSettle->setInterval(400);
    // Starting a running timer begins its 400 ms anew: changes at 0, 100 and 300 ms lead to one
    // refresh at about 700 ms.
    connect(m_pWatch, &CDiskWatch::DrivesChanged, m_pSettle, qOverload<>(&QTimer::start));
    connect(m_pSettle, &QTimer::timeout, this, &CStep1Page::OnDrivesChanged);

    auto* group = new QGroupBox(this);
    auto* note = new QLabel(QStringLiteral("Note:"), group);
    QFont bold = note->font();
    bold.setBold(true);
    note->setFont(bold);
    m_pRefresh = new QPushButton(QStringLiteral("Refresh"), group);
    m_pOpenImage = new QPushButton(QStringLiteral("Open disk image..."), group);
    connect(m_pRefresh, &QPushButton::clicked, this, &CStep1Page::OnRefresh);
    connect(m_pOpenImage, &QPushButton::clicked, this, &CStep1Page::OnOpenImage);
    m_pCopyToImage = new QPushButton(QStringLiteral("Copy the card to an image first..."), group);
    m_pCopyToImage->setToolTip(QStringLiteral("For a card that gives read errors: it is read once, to an image "
                                              "file, and the image is scanned instead"));
    connect(m_pCopyToImage, &QPushButton::clicked, this, &CStep1Page::OnCopyToImage);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_pRefresh);
    buttons->addWidget(m_pOpenImage);
    buttons->addStretch();
    auto* copyRow = new QHBoxLayout;
    copyRow->addStretch();
    copyRow->addWidget(m_pCopyToImage);
    copyRow->addStretch();

    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(note);
    groupLayout->addWidget(
        WrappedLabel(QStringLiteral("Make sure your camera or memory card is plugged into the computer."), group));
    groupLayout->addWidget(
        WrappedLabel(QStringLiteral("You can plug it in now and press the Refresh button."), group));
    groupLayout->addSpacing(8);
    groupLayout->addWidget(WrappedLabel(QStringLiteral("If your camera does not appear in the list, connect a memory "
                                                       "card reader with your camera memory card attached."),
                                        group));
    groupLayout->addSpacing(8);
    auto* kinds = WrappedLabel(QStringLiteral("Corvane Lumisave looks for %1.")
                                   .arg(QString::fromStdString(LookedForText(CFormatSet::All()))),
                               group);
    kinds->setObjectName(QStringLiteral("kindsText"));
    groupLayout->addWidget(kinds);
    groupLayout->addStretch();
    groupLayout->addLayout(buttons);
    groupLayout->addLayout(copyRow);
    groupLayout->addSpacing(4);

    auto* left = new QVBoxLayout;
    left->addWidget(available);
    left->addWidget(m_pList, 1);
    left->addWidget(m_pNote);
    left->addWidget(m_pSource);

    auto* layout = new QHBoxLayout(this);
    // The list and the notes share the width 11 to 9, about 55 to 45 percent, as far as their
    // minimum widths allow.
    layout->addLayout(left, 11);
    layout->addSpacing(12);
    layout->addWidget(group, 9);

    // Comes last because it writes to the list and to both notes, which must exist by then. It
    // shows the devices m_drives already holds and does not look for new ones.
    FillDeviceList();
}

void CStep1Page::OnSetActive()
{
    SetWizardButtons(kWizBack | kWizNext);
    // Catches up with a change that OnDrivesChanged put off while the page was hidden;
    // FillDeviceList clears the flag.
    if (m_bStale)
        OnRefresh();
}

void CStep1Page::OnDrivesChanged()
{
    // While a drive is being copied its driver is in use: the list follows once the copy ends
    // (a card pulled out during its copy is such a change).
    if (!isVisible() || m_bCopying) {
        // Picked up by OnSetActive when the page is shown again, or by OnCopyToImage when the copy
        // has ended.
        m_bStale = true;
        return;
    }
    OnRefresh();
}

namespace {
// Set only on rows of closed drives. Its presence is the test, not its value, since index 0 is a
// valid drive.
constexpr int kClosedRole = Qt::UserRole + 1;  // index of a drive opened through the service
constexpr int kNameRole = Qt::UserRole + 2;    // the device or image, to keep the selection

QTreeWidgetItem* AddRow(QTreeWidget* list, const QIcon& icon, const std::string& name, const std::string& capacity,
                        const QString& tip)
{
    auto* row = new QTreeWidgetItem(list);
    row->setIcon(0, icon);
    row->setText(0, QString::fromStdString(name));
    row->setText(1, QString::fromStdString(capacity));
    row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    row->setToolTip(0, tip);
    return row;
}
}  // namespace

void CStep1Page::FillDeviceList()
{
    // Must be read before clear(), which deletes the items. The name is kept rather than the
    // driver pointer, because a rebuilt device list may hold a new driver for the same device.
    const QList<QTreeWidgetItem*> previous = m_pList->selectedItems();
    const QString wasSelected = previous.isEmpty() ? QString() : previous.front()->data(0, kNameRole).toString();
    m_pList->clear();
    m_bStale = false;
    const QIcon icon = DeviceIcon();
    for (const auto& driver : m_drives.Devices().Drivers()) {
        QTreeWidgetItem* row = AddRow(m_pList, icon, driver->DisplayName(), driver->GetCapacityText(),
                                      QStringLiteral("%1, %2").arg(QString::fromStdString(driver->DevicePath()),
                                                                   QString::fromStdString(driver->FileSystemName())));
        // The row only borrows the driver; m_drives owns the device list it comes from. The
        // pointer is good until that list is next rebuilt.
        row->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(driver.get())));
        row->setData(0, kNameRole, QString::fromStdString(driver->DevicePath()));
    }
    const std::vector<SServiceVolume>& closed = m_drives.ClosedDrives();
    for (size_t i = 0; i < closed.size(); ++i) {
        const SVolumeInfo& v = closed[i].volume;
        QTreeWidgetItem* row =
            AddRow(m_pList, icon, DisplayNameFor(v), CapacityText(v.length),
                   QStringLiteral("%1, %2: opened read-only through the system's disk service, which may ask "
                                  "for your consent")
                       .arg(QString::fromStdString(v.name), QString::fromStdString(v.type)));
        // The position in ClosedDrives(), which OpenSelectedDriver hands back to m_drives. It fits
        // only the list these rows were made from. Such a row has no driver pointer under
        // Qt::UserRole.
        row->setData(0, kClosedRole, static_cast<qulonglong>(i));
        row->setData(0, kNameRole, QString::fromStdString(v.name));
    }
    if (m_pList->topLevelItemCount() > 0) {
        // The first row is the fallback. If "/dev/sdb1" was selected and is still listed, it is
        // selected again wherever it now stands; if it was pulled out, the first row is taken. An
        // empty list selects nothing.
        QTreeWidgetItem* current = m_pList->topLevelItem(0);
        for (int i = 0; i < m_pList->topLevelItemCount(); ++i)
            if (!wasSelected.isEmpty() && m_pList->topLevelItem(i)->data(0, kNameRole).toString() == wasSelected)
                current = m_pList->topLevelItem(i);
        m_pList->setFocus();
        m_pList->setCurrentItem(current);
    }
    if (m_drives.ThroughService())
        m_pSource->setText(QStringLiteral("Drives as the system's disk service lists them; the list follows "
                                          "cards as they are put in and taken out."));
    else
        m_pSource->setText(QStringLiteral("Drives as the kernel lists them (%1).")
                               .arg(QString::fromStdString(m_drives.ServiceProblem())));
    // A failure to open a drive belongs to the rows just replaced, so it is dropped before the
    // note is put together again.
    m_strOpenError.clear();
    ShowAccessNote();
}

// Builds the whole note anew from three sources: drives that could not be read, images with
// problems and the last failure to open a closed drive. With none of them the note is hidden and
// takes no room. The effective user id decides which advice is given, so a run through sudo counts
// as administrator.
void CStep1Page::ShowAccessNote()
{
    QStringList lines;
    if (const std::vector<std::string>& denied = m_drives.Devices().DeniedDrives(); !denied.empty())
        lines << DeniedDrivesText(denied, ::geteuid() == 0);
    for (const std::string& problem : m_drives.Devices().ImageProblems())
        lines << QString::fromStdString(problem);
    if (!m_strOpenError.isEmpty())
        lines << m_strOpenError;
    m_pNote->setText(lines.join(QLatin1Char('\n')));
    m_pNote->setVisible(!lines.isEmpty());
}

// Opens nothing: the result is null both when no row is selected and when the selected drive is
// still closed, since an unset role reads as a null pointer. The caller does not own the driver
// and must let go of it when DevicesRebuilt is emitted.
CFSDriver* CStep1Page::GetSelectedDriver()
{
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    return static_cast<CFSDriver*>(selected.front()->data(0, Qt::UserRole).value<void*>());
}

// Gives the driver of an open row at once and asks the disk service for a closed one, which may
// prompt the user. Null has two meanings: nothing was selected, and `error` is untouched, or the
// opening failed. A failure is also shown in the note under the list, and a later success removes
// it.
CFSDriver* CStep1Page::OpenSelectedDriver(SError& error)
{
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty())
        return nullptr;
    const QVariant closed = selected.front()->data(0, kClosedRole);
    if (!closed.isValid())
        return GetSelectedDriver();
    CFSDriver* driver = m_drives.OpenClosedDrive(closed.toULongLong(), error);
    m_strOpenError = driver != nullptr ? QString() : QString::fromStdString(error.message);
    ShowAccessNote();
    return driver;
}

void CStep1Page::OnRefresh()
{
    emit DevicesRebuilt();  // before the drivers go
    // From here until the list is filled again the rows still carry the old pointers, so nothing
    // may ask for the selected driver in between.
    m_drives.RefreshDevices();
    FillDeviceList();
}

void CStep1Page::OnOpenImage()
{
    const QString path = m_chooseImage(this);
    if (path.isEmpty())
        return;
    // Emitted only once a file was chosen, so that a cancelled dialog disturbs no one who holds a
    // driver. Adding an image counts as a rebuild of the device list.
    emit DevicesRebuilt();
    SelectImage(m_drives.AddImage(path.toStdString()));
}

// Runs in four steps: a target file is chosen, a target on the card itself is refused, the copy
// runs in a modal dialog, and the image is then listed and selected. A complete copy also moves
// the wizard on.
void CStep1Page::OnCopyToImage()
{
    CFSDriver* driver = GetSelectedDriver();
    if (driver == nullptr || driver->Source() == nullptr)
        return;
    const QString device = QString::fromStdString(driver->DevicePath());
    // Only the last part of the device path is used: "/dev/sdb1" suggests "sdb1.img" in the
    // documents folder. A volume within an image has an "@" in its path, so "card.img@1" becomes
    // "card.img-1.img".
    const QString suggested = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                                  .filePath(QFileInfo(device).fileName().replace(QLatin1Char('@'), QLatin1Char('-')) +
                                            QStringLiteral(".img"));
    const QString path = m_chooseTarget(this, suggested);
    if (path.isEmpty())
        return;
    // Beside an image file a copy harms nothing; on a card it could overwrite what it rescues.
    if (driver->Source()->IsBlockDevice() &&
        IsOnScannedDevice(QFileInfo(path).absolutePath().toStdString(), driver->Source())) {
        // The check goes by the folder of the target, because the file itself need not exist yet.
        AskUser(this, QStringLiteral("%1 lies on the card being copied: writing there could overwrite the pictures "
                                     "being rescued. Choose a folder on another drive.").arg(path));
        return;
    }
    EImageCopyEnd end = EImageCopyEnd::Failed;
    {
        // The dialog runs its own event loop, so the settle timer can fire during the copy. The
        // flag makes OnDrivesChanged wait; a refresh now would replace the drivers while the
        // dialog still reads from this one's source.
        m_bCopying = true;
        CImageCopyDialog dialog(*driver->Source(), device, path, this);
        dialog.exec();
        end = dialog.End();
        m_bCopying = false;
    }
    // A missing file is treated like a failed copy, whatever the dialog reported. The exchange
    // reads and clears the flag in one go, so a change held back during the copy leads to exactly
    // one refresh, and without such a change the list stays as it is.
    if (end == EImageCopyEnd::Failed || !QFileInfo::exists(path)) {
        if (std::exchange(m_bStale, false))
            OnRefresh();
        return;
    }
    m_bStale = false;  // the list is built anew with the image
    // `driver` may be gone after this and is not used again below; GetSelectedDriver is asked
    // anew.
    emit DevicesRebuilt();
    // A copy that ended neither failed nor complete is still listed, but the wizard stays on this
    // page and the user decides whether to scan it.
    SelectImage(m_drives.AddImage(path.toStdString()));
    // A whole copy is what the card is rescued from: it is scanned at once, as the dialog said.
    if (end == EImageCopyEnd::Complete && wizard() != nullptr && GetSelectedDriver() != nullptr)
        wizard()->next();
}

void CStep1Page::SelectImage(const std::string& added)
{
    // The rows must be made anew first, as the old ones do not include the image.
    FillDeviceList();
    // Select the image's first volume, so that Next scans what was just opened.
    for (int i = 0; i < m_pList->topLevelItemCount(); ++i) {
        auto* driver = static_cast<CFSDriver*>(m_pList->topLevelItem(i)->data(0, Qt::UserRole).value<void*>());
        const std::string& path = driver->DevicePath();
        // A volume's path is the image's own path or that path, "@" and more. For "card.img" both
        // "card.img" and "card.img@1" match, while "card.img2" does not, thanks to the "@" in the
        // prefix. Searching backwards from position 0 tests only the start of the path.
        if (!added.empty() && (path == added || path.rfind(added + "@", 0) == 0)) {
            m_pList->setCurrentItem(m_pList->topLevelItem(i));
            return;
        }
    }
}
