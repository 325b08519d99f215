#pragma once
// The About box: the program's name and version, the maker's notices, links to its web
// site and support address, and the copying warning.
#include <QDialog>

class CLinkLabel;
class QLabel;

class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString kWebAddress = QStringLiteral("https://www.corvane.example/");
    static inline const QString kSupportAddress = QStringLiteral("support@corvane.example");

    explicit CAboutDialog(QWidget* parent = nullptr);
    CLinkLabel* WebLink() const { return m_pWebLink; }
    CLinkLabel* SupportLink() const { return m_pSupportLink; }
    QLabel* NameLabel() const { return m_pName; }  // the name and version

private:
    QLabel* m_pName;
    CLinkLabel* m_pWebLink;
    CLinkLabel* m_pSupportLink;
};
