#pragma once
// The device page: the drives and disk images that can be scanned, with their capacity;
// "Refresh" rebuilds the list, "Open disk image..." adds an image to it.
#include <functional>
#include <string>
#include <vector>

#include "wizard/WizardPage.h"

class CDiskWatch;
class CFSDriver;
class CDrives;
struct SError;
class QLabel;
class QPushButton;
class QTimer;
class QTreeWidget;

// What the device page says of the drives the system would not let this program read: each
// by its name and the system's reason, with advice that fits who runs the program.
QString DeniedDrivesText(const std::vector<std::string>& denied, bool administrator);

class CStep1Page : public CWizardPage {
    Q_OBJECT
public:
    explicit CStep1Page(CDrives& drives, QWidget* parent = nullptr);
    void OnSetActive() override;

    // Rebuilds the rows from the application's device list and selects the first.
    void FillDeviceList();
    // The driver of the selected row, or null.
    CFSDriver* GetSelectedDriver();
    // The same, opening a drive listed closed through the system's disk service first; null
    // with `error` set (and shown under the list) when that was refused or failed.
    CFSDriver* OpenSelectedDriver(SError& error);

    // Asks for an image file; tests answer in place of the file dialog.
    using ImageChooser = std::function<QString(QWidget* parent)>;
    void SetImageChooser(ImageChooser chooser) { m_chooseImage = std::move(chooser); }

    QTreeWidget* DeviceList() const { return m_pList; }
    QLabel* AccessNote() const { return m_pNote; }
    QLabel* SourceNote() const { return m_pSource; }
    QPushButton* RefreshButton() const { return m_pRefresh; }
    QPushButton* OpenImageButton() const { return m_pOpenImage; }
    QPushButton* CopyToImageButton() const { return m_pCopyToImage; }
    // Asks where the copy of a card goes, `suggested` first; tests answer in place of the dialog.
    using ImageTargetChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
    void SetImageTargetChooser(ImageTargetChooser chooser) { m_chooseTarget = std::move(chooser); }

signals:
    // The drivers were deleted and built anew: pointers to them or their items are stale.
    void DevicesRebuilt();

private:
    void OnRefresh();
    void OnOpenImage();
    // "Copy the card to an image first": the selected drive copied, then its image listed and
    // selected, so that Next scans the image.
    void OnCopyToImage();
    void SelectImage(const std::string& added);
    void ShowAccessNote();
    // A drive came or went: the list follows at once while it is shown, or when next shown.
    void OnDrivesChanged();

    CDrives& m_drives;
    QTreeWidget* m_pList;
    QLabel* m_pNote;
    QLabel* m_pSource;
    CDiskWatch* m_pWatch;
    QTimer* m_pSettle;
    bool m_bStale = false;
    bool m_bCopying = false;  // a drive is being copied to an image
    QString m_strOpenError;
    QPushButton* m_pRefresh;
    QPushButton* m_pOpenImage;
    QPushButton* m_pCopyToImage;
    ImageChooser m_chooseImage;
    ImageTargetChooser m_chooseTarget;
};
