#pragma once
// What every page of the wizard shares: it learns when it becomes the current page (going
// forward or back, after the frame's own page change), and it sets the frame's buttons,
// which keep that state until a page sets another.
#include <QWizardPage>

class CWizard;

class CWizardPage : public QWizardPage {
    Q_OBJECT
public:
    using QWizardPage::QWizardPage;
    // Each time the page is shown as the current page.
    virtual void OnSetActive() {}
    // The window title while the page is current; empty keeps the wizard's caption.
    virtual QString Caption() const { return {}; }
    // Any thread.
    void SetWizardButtons(int flags);
    CWizard* Frame() const { return m_pFrame; }

private:
    friend class CWizard;
    CWizard* m_pFrame = nullptr;
};
