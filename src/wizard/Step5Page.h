#pragma once
// The completion page: how many pictures were written (and how many of them are damaged,
// kept because they existed already, or could not be written), and whether to open their
// folder after Finish (the frame opens it).
#include "wizard/WizardPage.h"

class QCheckBox;
class QLabel;

class CStep5Page : public CWizardPage {
    Q_OBJECT
public:
    explicit CStep5Page(QWidget* parent = nullptr);
    void OnSetActive() override;
    // Reads m_bBrowse back from its box.
    void UpdateData();
    // The count's text: "Recover N pictures" when everything was written; a line more for
    // damaged pictures among them, for pictures kept and for pictures not written.
    static QString CountText(int written, int damaged, int kept, int failed);

    QCheckBox* BrowseBox() const { return m_pBrowse; }
    QLabel* CountLabel() const { return m_pCount; }
    QLabel* TitleLabel() const { return m_pTitle; }

    // 1: open the destination folder after Finish.
    int m_bBrowse = 1;

private:
    QCheckBox* m_pBrowse;
    QLabel* m_pCount;
    QLabel* m_pTitle;
};
