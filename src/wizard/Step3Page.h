#pragma once
// The destination page: the folder the pictures are saved to, starting at the documents
// folder, with a warning when it lies on the device being scanned.
#include <functional>

#include "wizard/WizardPage.h"

class CElidedLabel;
class QPushButton;

class CStep3Page : public CWizardPage {
    Q_OBJECT
public:
    explicit CStep3Page(QWidget* parent = nullptr);
    void OnSetActive() override;

    // True when `folder` may be used; asks the user when it lies on the scanned device.
    bool ConfirmDestinationDrive(const QString& folder);

    // Asks for a folder; tests answer in place of the folder dialog. Empty: cancelled.
    using FolderChooser = std::function<QString(QWidget* parent)>;
    void SetFolderChooser(FolderChooser chooser) { m_chooseFolder = std::move(chooser); }

    CElidedLabel* FolderLabel() const { return m_pFolder; }
    QPushButton* BrowseButton() const { return m_pBrowse; }

    // The destination, a full path ending in '/' once set; empty when none is known.
    QString m_strFolder;

private:
    void OnBrowse();

    CElidedLabel* m_pFolder;
    QPushButton* m_pBrowse;
    FolderChooser m_chooseFolder;
};
