/*
 * Keeps the full text apart from the shortened one shown, and shortens it afresh at each resize,
 * so that it can grow back.
 */
#include "wizard/ElidedLabel.h"

CElidedLabel::CElidedLabel(QWidget* parent) : QLabel(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

void CElidedLabel::SetFullText(const QString& text)
{
    m_strFull = text;
    setToolTip(text);
    Elide();
}

// QLabel's own minimum follows its text and would keep the page from narrowing.
QSize CElidedLabel::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 8, QLabel::minimumSizeHint().height()}; }

void CElidedLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Elide();
}

void CElidedLabel::Elide() { setText(fontMetrics().elidedText(m_strFull, Qt::ElideMiddle, contentsRect().width())); }
