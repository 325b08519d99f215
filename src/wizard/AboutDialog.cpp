/*
 * Builds the About box once, in its constructor: icon and texts side by side, then a line, the
 * warning and the OK button. The widgets belong to the dialog, which deletes them; the inner
 * layouts pass to the outer one when added.
 */
#include "wizard/AboutDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "LumisaveVersion.h"
#include "wizard/LinkLabel.h"
#include "wizard/Pictures.h"

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Corvane Lumisave"));

    auto* icon = new QLabel(this);
    icon->setPixmap(AppIcon().pixmap(48, 48));
    icon->setFixedSize(48, 48);

    m_pName = new QLabel(QStringLiteral("Corvane Lumisave Version %1").arg(QLatin1String(kLumisaveVersion)), this);
    // A changed copy of the label's font keeps its family and size.
    QFont bold = m_pName->font();
    bold.setBold(true);
    m_pName->setFont(bold);
    auto* notice1 = new QLabel(QStringLiteral("Copyright (C) Corvane Software."), this);
    auto* notice2 = new QLabel(QStringLiteral("All rights reserved."), this);
    m_pWebLink = new CLinkLabel(QStringLiteral("www.corvane.example"), this);
    m_pSupportLink = new CLinkLabel(kSupportAddress, this);
    // The label shows the bare address, while its link needs the scheme in front.
    m_pSupportLink->SetLink(QStringLiteral("mailto:") + kSupportAddress);
    m_pSupportLink->SetUnderlineMode(1);
    m_pWebLink->SetLink(kWebAddress);
    m_pWebLink->SetUnderlineMode(1);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(m_pName);
    texts->addSpacing(6);
    texts->addWidget(notice1);
    texts->addWidget(notice2);
    texts->addSpacing(8);
    texts->addWidget(m_pWebLink);
    texts->addWidget(m_pSupportLink);

    // Only the texts stretch; the icon keeps its 48 pixels.
    auto* top = new QHBoxLayout;
    top->setSpacing(16);
    top->addWidget(icon, 0, Qt::AlignLeft | Qt::AlignTop);
    top->addLayout(texts, 1);

    auto* rule = new QFrame(this);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto* warning = new QLabel(
        QStringLiteral("Warning: this program is protected by copyright law. Copying or distributing it, "
                       "in whole or in part, without the written permission of Corvane Software is not "
                       "allowed and may lead to civil and criminal prosecution."),
        this);
    // Unwrapped, the warning would be one line far wider than the dialog.
    warning->setWordWrap(true);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    // Enter presses OK; Escape closes the dialog through QDialog itself.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->addLayout(top);
    layout->addSpacing(10);
    layout->addWidget(rule);
    layout->addSpacing(10);
    layout->addWidget(warning);
    layout->addSpacing(10);
    layout->addWidget(ok, 0, Qt::AlignRight);
    // The side margins leave 420 - 28 = 392 pixels; less icon and spacing, the texts get 328. The
    // height stays free to follow the wrapped warning.
    setFixedWidth(420);
}
