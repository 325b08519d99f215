#pragma once
// Driving the wizard from a test: waiting while the event loop runs, answering its message
// boxes, pressing its buttons, and looking into the modal dialogs it opens.
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWizard>
#include <deque>
#include <functional>
#include <ostream>

class CStep2Page;
class CWizard;
class QModelIndex;
class QTreeWidgetItem;

// Readable texts in the tests' failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* os) { PrintTo(texts.join(" | "), os); }

// Runs the event loop until `condition` holds; gives up after a generous limit (a hang
// must fail the test, not block the suite). Returns the condition.
bool WaitUntil(const std::function<bool()>& condition, int limitMs = 120000);

// Answers every message box in place of the user and keeps the questions asked. Answers
// queued with Answer() are used in order; once they run out, `fallback` answers.
class CScriptedAnswers {
public:
    explicit CScriptedAnswers(QMessageBox::StandardButton fallback = QMessageBox::Ok);
    ~CScriptedAnswers();
    CScriptedAnswers(const CScriptedAnswers&) = delete;
    CScriptedAnswers& operator=(const CScriptedAnswers&) = delete;

    void Answer(QMessageBox::StandardButton answer) { m_answers.push_back(answer); }
    // Runs `action` when the next question is asked, before it is answered.
    void OnNextQuestion(std::function<void()> action) { m_onNext = std::move(action); }
    const QStringList& Asked() const { return m_asked; }
    int CountOf(const QString& text) const { return int(m_asked.count(text)); }
    void Clear() { m_asked.clear(); }

private:
    QMessageBox::StandardButton m_fallback;
    std::deque<QMessageBox::StandardButton> m_answers;
    std::function<void()> m_onNext;
    QStringList m_asked;
};

// Clicks one of the frame's buttons as the user would (a disabled button does nothing).
void Press(CWizard& wizard, QWizard::WizardButton which);
bool IsEnabled(CWizard& wizard, QWizard::WizardButton which);
// The tile of the scan page's result row `row` (in the order found), as the list shows it;
// invalid when the folder shown hides it.
QModelIndex TileOf(const CStep2Page* page, int row);
// The device row whose text starts with `displayName`, or null.
QTreeWidgetItem* FindDeviceRow(CWizard& wizard, const QString& displayName);
// From the welcome page to the end of the scan of the listed `image`, as a user gets there.
void ScanWithTheWizard(CWizard& wizard, const std::string& image);

// Calls `inspect` with the next modal dialog of type T once it is shown, then closes it.
// `trigger` is what opens it. False when no such dialog appeared.
template <class T>
bool WithNextModal(const std::function<void()>& trigger, const std::function<void(T*)>& inspect)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()); dialog && dialog->isVisible()) {
            poll.stop();
            seen = true;
            inspect(dialog);
            dialog->reject();
        }
    });
    poll.start();
    trigger();
    poll.stop();
    return seen;
}
