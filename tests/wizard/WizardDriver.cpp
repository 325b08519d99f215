/*
 * Acts on the wizard through its own buttons and lists, so tests take the same path as a user.
 * Questions go to a hook that CScriptedAnswers holds for its lifetime, and waits keep the event
 * loop running so that work posted by the jobs gets through.
 */
#include "WizardDriver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>

#include "wizard/FolderFilter.h"
#include "wizard/MessageBoxes.h"
#include "wizard/ResultModel.h"
#include "wizard/Step2Page.h"
#include "wizard/Step1Page.h"
#include "wizard/Wizard.h"

bool WaitUntil(const std::function<bool()>& condition, int limitMs)
{
    return QTest::qWaitFor(condition, limitMs);
}

CScriptedAnswers::CScriptedAnswers(QMessageBox::StandardButton fallback) : m_fallback(fallback)
{
    SetQuestionHook([this](const QString& text, QMessageBox::StandardButtons) {
        m_asked << text;
        // The action is taken out before it runs, so it runs once and may set another for the
        // question after. The text is already in m_asked by then.
        if (m_onNext)
            std::exchange(m_onNext, nullptr)();
        if (m_answers.empty())
            return m_fallback;
        const QMessageBox::StandardButton answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    });
}

CScriptedAnswers::~CScriptedAnswers() { SetQuestionHook(nullptr); }

void Press(CWizard& wizard, QWizard::WizardButton which) { wizard.button(which)->click(); }

bool IsEnabled(CWizard& wizard, QWizard::WizardButton which)
{
    QAbstractButton* button = wizard.button(which);
    // A button of a wizard not yet shown counts as not enabled, because isVisible() is false until
    // then.
    return button->isVisible() && button->isEnabled();
}

QModelIndex TileOf(const CStep2Page* page, int row)
{
    return page->Shown()->mapFromSource(page->Results()->index(row));
}

QTreeWidgetItem* FindDeviceRow(CWizard& wizard, const QString& displayName)
{
    QTreeWidget* list = wizard.Step1()->DeviceList();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).startsWith(displayName))
            return list->topLevelItem(i);
    return nullptr;
}

// A failed ASSERT here returns only from this function; the calling test goes on unless it checks
// for the failure itself.
void ScanWithTheWizard(CWizard& wizard, const std::string& image)
{
    wizard.show();
    ASSERT_TRUE(WaitUntil([&] { return IsEnabled(wizard, QWizard::NextButton); }));
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kDevice);
    QTreeWidgetItem* row = FindDeviceRow(wizard, QString::fromStdString(image));
    ASSERT_NE(row, nullptr);
    wizard.Step1()->DeviceList()->setCurrentItem(row);
    Press(wizard, QWizard::NextButton);
    ASSERT_EQ(wizard.currentId(), CWizard::kScan);
    ASSERT_TRUE(WaitUntil([&] { return wizard.Step2()->m_bJobDone && IsEnabled(wizard, QWizard::NextButton); }));
}
