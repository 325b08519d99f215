/*
 * Shows a message box and returns the button pressed, or lets an installed hook answer in its
 * place without any box.
 */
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
                                    QMessageBox::Icon icon, QMessageBox::StandardButton escapeAnswer)
{
    if (Hook())
        return Hook()(text, buttons);
    QMessageBox box(icon, QString::fromLatin1(kAppTitle), text, buttons, parent);
    if (QAbstractButton* all = box.button(QMessageBox::YesToAll))
        all->setText(QStringLiteral("Y&es to All"));
    if (QAbstractButton* none = box.button(QMessageBox::NoToAll))
        none->setText(QStringLiteral("N&o to All"));
    if (escapeAnswer != QMessageBox::NoButton)
        box.setEscapeButton(escapeAnswer);  // Escape and the close box press it
    box.exec();
    // clickedButton can be null when the box was closed without a press; that gives NoButton and
    // leads to the fallbacks below.
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    if (pressed != QMessageBox::NoButton)
        return pressed;
    if (escapeAnswer != QMessageBox::NoButton)
        return escapeAnswer;
    // The milder answer where it is offered: No in a Yes/No box, otherwise Ok.
    return (buttons & QMessageBox::No) ? QMessageBox::No : QMessageBox::Ok;
}
