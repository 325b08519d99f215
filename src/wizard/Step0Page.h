#pragma once
// The welcome page: an exterior page with the watermark at its left and a large title.
#include "wizard/WizardPage.h"

class QLabel;

class CStep0Page : public CWizardPage {
    Q_OBJECT
public:
    explicit CStep0Page(QWidget* parent = nullptr);
    void OnSetActive() override;
    QString Caption() const override { return QStringLiteral("Corvane Lumisave Recover Wizzard"); }
    QLabel* TitleLabel() const { return m_pTitle; }

private:
    QLabel* m_pTitle;
};
