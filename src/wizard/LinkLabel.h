#pragma once
// A text that behaves as a hyperlink: link colour, red and underlined while the mouse is
// over it, a hand cursor and a tooltip with its target; a click opens the target with the
// desktop's program and turns the text to the visited colour, or beeps and says why not.
#include <QLabel>

class CLinkLabel : public QLabel {
    Q_OBJECT
public:
    static inline const QColor kLinkColour{0, 0, 238};
    static inline const QColor kVisitedColour{85, 26, 139};
    static inline const QColor kHoverColour{255, 0, 0};
    // Codes of a failed open, as the error texts know them.
    enum : int { kOpenOk = 33, kFileNotFound = 2, kNoAssociation = 31 };

    explicit CLinkLabel(const QString& text = {}, QWidget* parent = nullptr);

    // What a click opens (a web address or a "mailto:" address); empty: the text itself.
    void SetLink(const QString& target);
    // -1 underline while hovering, 0 never, 1 always.
    void SetUnderlineMode(int mode);
    // Opens the target; returns a code above 32 on success, otherwise the failure's code.
    static int OpenLink(const QString& target);
    // "Unable to open hyperlink:" and the text for `code`.
    static QString OpenErrorText(int code);
    void ShowOpenError(int code);
    // What a click does.
    void Click();

    const QString& Target() const { return m_strTarget; }
    bool IsVisited() const { return m_bVisited; }
    bool IsHovering() const { return m_bHovering; }
    int UnderlineMode() const { return m_nUnderline; }
    QColor TextColour() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void SetHovering(bool hovering);
    void UpdateLook();

    QString m_strTarget;
    bool m_bHovering = false;
    bool m_bVisited = false;
    int m_nUnderline = -1;
};
