/*
 * Draws a label as a link and opens its target on a left click. Hovering, the visited state and
 * the underline mode decide the look, and a change of one goes through UpdateLook, which sets
 * colour and font from all three. Click passes the target to OpenLink and reads the result by the
 * old Windows shell convention: above 32 is success, anything else picks a message in
 * OpenErrorText.
 */
#include "wizard/LinkLabel.h"

#include <QApplication>
#include <QMouseEvent>
#include <QUrl>

#include "wizard/MessageBoxes.h"
#include "wizard/UrlOpener.h"

CLinkLabel::CLinkLabel(const QString& text, QWidget* parent) : QLabel(text, parent)
{
    setCursor(Qt::PointingHandCursor);
    // Layouts may not stretch the label, so the area that hovers and clicks stays as large as the
    // text.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Text with angle brackets is shown as typed, not read as rich text.
    setTextFormat(Qt::PlainText);
    UpdateLook();
}

void CLinkLabel::SetLink(const QString& target)
{
    m_strTarget = target;
    if (text().isEmpty())
        setText(target);  // a label without text shows its target
    setToolTip(m_strTarget);
    adjustSize();  // fits the control to its text
}

void CLinkLabel::SetUnderlineMode(int mode)
{
    if (mode == m_nUnderline)
        return;
    m_nUnderline = mode;
    UpdateLook();
}

QColor CLinkLabel::TextColour() const
{
    // Hovering wins over visited, so a visited link also turns red under the mouse.
    if (m_bHovering)
        return kHoverColour;
    return m_bVisited ? kVisitedColour : kLinkColour;
}

void CLinkLabel::UpdateLook()
{
    QPalette p = palette();
    p.setColor(QPalette::WindowText, TextColour());
    setPalette(p);
    QFont f = font();
    // Mode -1 follows the mouse; 0 matches neither test and leaves the line off.
    f.setUnderline(m_nUnderline == 1 || (m_nUnderline == -1 && m_bHovering));
    setFont(f);
}

void CLinkLabel::SetHovering(bool hovering)
{
    if (hovering == m_bHovering)
        return;
    m_bHovering = hovering;
    UpdateLook();
}

void CLinkLabel::enterEvent(QEnterEvent* event)
{
    SetHovering(true);
    QLabel::enterEvent(event);
}

void CLinkLabel::leaveEvent(QEvent* event)
{
    SetHovering(false);
    QLabel::leaveEvent(event);
}

void CLinkLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A press dragged off the label and released outside opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Click();
}

void CLinkLabel::Click()
{
    // The hover look goes first, since another window or the error box may take the mouse away.
    SetHovering(false);
    const int result = OpenLink(m_strTarget.isEmpty() ? text() : m_strTarget);
    if (result > 32) {
        m_bVisited = true;
        UpdateLook();
        return;
    }
    // A failed open brings the link colour back, even after an earlier visit.
    m_bVisited = false;
    UpdateLook();
    QApplication::beep();
    ShowOpenError(result);
}

int CLinkLabel::OpenLink(const QString& target)
{
    const QUrl url(target, QUrl::StrictMode);
    // A bare word such as "readme" parses as a relative URL without a scheme, so it ends here with
    // code 2 and never reaches the desktop.
    if (!url.isValid() || url.scheme().isEmpty())
        return kFileNotFound;
    // The desktop knows the program for each kind of address; when it has none, that is
    // what the user is told.
    return OpenUrl(url) ? kOpenOk : kNoAssociation;
}

QString CLinkLabel::OpenErrorText(int code)
{
    QString why;
    switch (code) {
    case 0: why = QStringLiteral("The operating system is out\nof memory or resources."); break;
    case 2: why = QStringLiteral("The specified file was not found."); break;
    case 3: why = QStringLiteral("The specified path was not found."); break;
    case 5: why = QStringLiteral("The operating system denied\naccess to the specified file."); break;
    case 8: why = QStringLiteral("There was not enough memory to complete the operation."); break;
    case 11: why = QStringLiteral("The .EXE file is invalid\n(non-Win32 .EXE or error in .EXE image)."); break;
    case 26: why = QStringLiteral("A sharing violation occurred. "); break;
    case 27: why = QStringLiteral("The filename association is\nincomplete or invalid."); break;
    case 28:
        why = QStringLiteral("The DDE transaction could not\nbe completed because the request timed out.");
        break;
    case 29: why = QStringLiteral("The DDE transaction failed."); break;
    case 30:
        why = QStringLiteral("The DDE transaction could not\nbe completed because other DDE transactions\nwere "
                             "being processed.");
        break;
    case 31: why = QStringLiteral("There is no application associated\nwith the given filename extension."); break;
    case 32: why = QStringLiteral("The specified dynamic-link library was not found."); break;
    // OpenLink itself fails only with 2 or 31; a code without a text of its own, such as 7, gives
    // "Unknown Error (7) occurred."
    default: why = QString::asprintf("Unknown Error (%d) occurred.", code); break;
    }
    return QStringLiteral("Unable to open hyperlink:\n\n") + why;
}

void CLinkLabel::ShowOpenError(int code) { AskUser(this, OpenErrorText(code), QMessageBox::Ok); }
