#pragma once
// The frame that holds the six pages: watermark on the welcome and completion pages, a
// header band (title, subtitle, picture) on the four between. It validates Next, turns
// Cancel and the close box into confirmations, stops a running job on an abort, opens the
// destination folder after Finish, and offers the About box.
#include <QWizard>

#include "wizard/WizardPage.h"

class CDrives;
class CStep0Page;
class CStep1Page;
class CStep2Page;
class CStep3Page;
class CStep4Page;
class CStep5Page;
class CWizard : public QWizard, public IWizardFrame {
    Q_OBJECT
public:
    enum EPage { kWelcome = 0, kDevice = 1, kScan = 2, kDestination = 3, kSave = 4, kCompletion = 5 };

    explicit CWizard(CDrives& drives, QWidget* parent = nullptr);
    ~CWizard() override;

    CStep0Page* Step0() const { return m_pStep0; }
    CStep1Page* Step1() const { return m_pStep1; }
    CStep2Page* Step2() const { return m_pStep2; }
    CStep3Page* Step3() const { return m_pStep3; }
    CStep4Page* Step4() const { return m_pStep4; }
    CStep5Page* Step5() const { return m_pStep5; }

    // Sets the button state; any thread.
    void PostButtons(int flags) override;
    // What the pages ask of each other, answered from the pages that hold it.
    CFSDriver* ScannedDriver() const override;
    std::vector<CFSFile*> SelectedItems() const override;
    QString DestinationFolder() const override;
    SSaveOptions SaveOptions() const override;
    SSaveCounts SaveCounts() const override;
    SReport SaveReport() const override;
    // Stops the scan or save still running, waiting while the event loop serves the worker.
    void StopJobs();
    // The state last applied.
    int Buttons() const { return m_nButtons; }
    // True when closing or cancelling must be refused on page `index`: asks the user.
    bool ConfirmClose(int index);
    void ShowAbout();

protected:
    bool validateCurrentPage() override;
    void reject() override;
    void accept() override;

private:
    void SetPage(int index, CWizardPage* page);
    void ApplyButtons(int flags);
    void OnPageShown(int id);
    void ExtendWatermarkBand();

    CStep0Page* m_pStep0;
    CStep1Page* m_pStep1;
    CStep2Page* m_pStep2;
    CStep3Page* m_pStep3;
    CStep4Page* m_pStep4;
    CStep5Page* m_pStep5;
    int m_nButtons = 0;
};
