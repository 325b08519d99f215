#pragma once
// A one-line label for a path: shortened in the middle ("/home/…/Pictures/") when the
// page is too narrow for it, with the whole path in its tooltip.
#include <QLabel>

class CElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit CElidedLabel(QWidget* parent = nullptr);
    void SetFullText(const QString& text);
    const QString& FullText() const { return m_strFull; }
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Elide();
    QString m_strFull;
};
