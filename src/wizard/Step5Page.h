#pragma once
// The completion page: how many pictures were written (and how many of them are damaged,
// kept because they existed already, or could not be written), and whether to open their
// folder after Finish (the frame opens it); and a record of the recovery to keep beside it.
#include <functional>

#include "wizard/WizardPage.h"

class QCheckBox;
class QLabel;
class QPushButton;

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

    // Asks where the report goes, `suggested` first; empty: the user changed their mind.
    using ReportChooser = std::function<QString(QWidget* parent, const QString& suggested)>;
    void SetReportChooser(ReportChooser chooser) { m_chooseReport = std::move(chooser); }
    // "Save a report...": writes the last save's DFXML record where the user says.
    void SaveReport();

    QCheckBox* BrowseBox() const { return m_pBrowse; }
    QPushButton* ReportButton() const { return m_pReport; }
    QLabel* ReportLabel() const { return m_pReportDone; }
    QLabel* CountLabel() const { return m_pCount; }
    QLabel* TitleLabel() const { return m_pTitle; }

    // 1: open the destination folder after Finish.
    int m_bBrowse = 1;

private:
    ReportChooser m_chooseReport;
    QPushButton* m_pReport;
    QLabel* m_pReportDone;
    QCheckBox* m_pBrowse;
    QLabel* m_pCount;
    QLabel* m_pTitle;
};
