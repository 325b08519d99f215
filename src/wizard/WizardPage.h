#pragma once
// What every page of the wizard shares: it learns when it becomes the current page (going
// forward or back, after the frame's own page change), and it sets the frame's buttons,
// which keep that state until a page sets another.
#include <QWizardPage>
#include <vector>

#include "items/DfxmlReport.h"
#include "items/DirEntry.h"

class CFSDriver;

// What a page may ask of the frame around it: the buttons, and what the other pages hold.
// The frame implements it; pages know this interface, never the frame or each other.
class IWizardFrame {
public:
    virtual ~IWizardFrame() = default;
    virtual void PostButtons(int flags) = 0;
    // The drive of the last scan, or null.
    virtual CFSDriver* ScannedDriver() const = 0;
    // The items chosen on the scan page, in list order.
    virtual std::vector<CFSFile*> SelectedItems() const = 0;
    // The destination folder chosen on its page.
    virtual QString DestinationFolder() const = 0;
    // How the chosen items are laid out there (the destination page's choice).
    virtual SSaveOptions SaveOptions() const = 0;
    // What the save did with the chosen items.
    virtual SSaveCounts SaveCounts() const = 0;
    // The record of the last save: the source, the scan's times, each file written.
    virtual SReport SaveReport() const { return {}; }
};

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
    IWizardFrame* Frame() const { return m_pFrame; }

private:
    friend class CWizard;
    IWizardFrame* m_pFrame = nullptr;
};
