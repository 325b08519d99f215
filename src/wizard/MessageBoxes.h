#pragma once
// Every message box of the wizard goes through AskUser, so that each carries the product's
// name as its title and so that a test (or the screenshot tour) can answer it.
#include <QMessageBox>
#include <QString>
#include <functional>

inline constexpr char kAppTitle[] = "Corvane Lumisave";

// Answers in place of the user: gets the box's text and buttons, returns the button pressed.
using QuestionHook =
    std::function<QMessageBox::StandardButton(const QString& text, QMessageBox::StandardButtons buttons)>;
// An empty hook brings the real boxes back. UI thread only.
void SetQuestionHook(QuestionHook hook);

// A modal box owned by `parent`; Escape and the close box answer with `escapeAnswer` when
// given, otherwise with the box's escape button (No in a Yes/No box). With YesToAll among
// the buttons it reads "Y&es to All".
QMessageBox::StandardButton AskUser(QWidget* parent, const QString& text,
                                    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                    QMessageBox::Icon icon = QMessageBox::Warning,
                                    QMessageBox::StandardButton escapeAnswer = QMessageBox::NoButton);
