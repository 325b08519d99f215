#include "wizard/MessageBoxes.h"

#include <QAbstractButton>

namespace {
QuestionHook& Hook()
{
    static QuestionHook hook;
    return hook;
}
}  // namespace

void SetQuestionHook(QuestionHook hook) { Hook() = std::move(hook); }

QMessageBox::StandardButton AskUser(QWidget* parent, const QString& text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::Icon icon)
{
    if (Hook())
        return Hook()(text, buttons);
    QMessageBox box(icon, QString::fromLatin1(kAppTitle), text, buttons, parent);
    if (QAbstractButton* all = box.button(QMessageBox::YesToAll))
        all->setText(QStringLiteral("Y&es to All"));
    box.exec();
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    if (pressed != QMessageBox::NoButton)
        return pressed;
    return (buttons & QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
}
