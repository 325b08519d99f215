/*
 * Turns a set of input controls into a filter and a sort order for the tiles. The controls
 * themselves hold all the state: Criteria and Order read them afresh on each call, and nothing is
 * cached. Any edit is forwarded as the single signal Changed, which carries no data, so a listener
 * is expected to call those two methods in response. Reset is the exception, as it restores the
 * controls without emitting Changed.
 */
#include "wizard/TileFilterBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace {
// The box has an item as soon as it is filled, so index 0 is the starting choice. The accessible
// name gives screen readers a name for the box itself.
QComboBox* Choices(QWidget* parent, const QString& name, const QStringList& texts)
{
    auto* box = new QComboBox(parent);
    box->addItems(texts);
    box->setAccessibleName(name);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

// The buddy makes the label's & shortcut move the focus to the control beside it.
QLabel* LabelFor(QWidget* parent, const QString& text, QWidget* buddy)
{
    auto* label = new QLabel(text, parent);
    label->setBuddy(buddy);
    return label;
}
}  // namespace

CTileFilterBar::CTileFilterBar(QWidget* parent) : QWidget(parent)
{
    // In the order of STileCriteria's enumerations.
    m_pKind = Choices(this, QStringLiteral("Kind"),
                      {QStringLiteral("All kinds"), QStringLiteral("Photos"), QStringLiteral("RAW"), QStringLiteral("Films")});
    m_pState = Choices(this, QStringLiteral("State"),
                       {QStringLiteral("Any state"), QStringLiteral("Existing"), QStringLiteral("Deleted"),
                        QStringLiteral("Lost"), QStringLiteral("Put together"), QStringLiteral("Damaged"),
                        QStringLiteral("Cut")});
    m_pState->setToolTip(QStringLiteral("Existing, deleted or lost (found by carving only); put together from "
                                        "fragments; damaged (zeros where the card could not be read); cut (its "
                                        "first part only)"));
    // Starts unticked, so no date limit applies until the user asks for one.
    m_pDates = new QCheckBox(QStringLiteral("&Dated"), this);
    m_pDates->setToolTip(QStringLiteral("Only pictures whose date lies between these days; pictures with no date "
                                        "of their own are hidden"));
    m_pFrom = new QDateEdit(QDate::currentDate().addYears(-1), this);
    m_pTo = new QDateEdit(QDate::currentDate(), this);
    // Disabled here by hand to match the unticked box, because toggled fires only on a change and
    // would not set the first state.
    for (QDateEdit* edit : {m_pFrom, m_pTo}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        edit->setEnabled(false);
    }
    m_pFrom->setAccessibleName(QStringLiteral("Dated from"));
    m_pTo->setAccessibleName(QStringLiteral("Dated to"));
    m_pMinSize = new QSpinBox(this);
    // In KB, from 0 (no limit) to 1048576, which Criteria turns into 1073741824 bytes.
    m_pMinSize->setRange(0, 1 << 20);
    m_pMinSize->setSuffix(QStringLiteral(" KB"));
    m_pMinSize->setSingleStep(100);
    m_pMinSize->setAccessibleName(QStringLiteral("At least"));
    m_pMinSize->setToolTip(QStringLiteral("Hide tiles smaller than this"));
    // Order casts the index straight to ETileOrder, so a text added or moved here needs the same
    // change in that enumeration.
    m_pOrder = Choices(this, QStringLiteral("Sort by"),
                       {QStringLiteral("Order found"), QStringLiteral("Date"), QStringLiteral("Name"),
                        QStringLiteral("Size"), QStringLiteral("Place on the card")});
    m_pSearch = new QLineEdit(this);
    m_pSearch->setPlaceholderText(QStringLiteral("Search names"));
    m_pSearch->setAccessibleName(QStringLiteral("Search names"));
    m_pSearch->setClearButtonEnabled(true);

    // Two rows, so that every control keeps its words at the wizard's smallest size: what is
    // shown, then which dates and sizes.
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(4);
    layout->addWidget(LabelFor(this, QStringLiteral("&Kind:"), m_pKind), 0, 0);
    layout->addWidget(m_pKind, 0, 1);
    layout->addWidget(LabelFor(this, QStringLiteral("S&tate:"), m_pState), 0, 2);
    layout->addWidget(m_pState, 0, 3);
    layout->addWidget(LabelFor(this, QStringLiteral("S&ort by:"), m_pOrder), 0, 4);
    layout->addWidget(m_pOrder, 0, 5);
    layout->addWidget(m_pSearch, 0, 6, 1, 2);
    auto* dates = new QHBoxLayout;
    dates->setSpacing(6);
    dates->addWidget(m_pDates);
    dates->addWidget(m_pFrom);
    dates->addWidget(LabelFor(this, QStringLiteral("to"), m_pTo));
    dates->addWidget(m_pTo);
    dates->addSpacing(12);
    dates->addWidget(LabelFor(this, QStringLiteral("&At least:"), m_pMinSize));
    dates->addWidget(m_pMinSize);
    dates->addStretch();
    // The second row spans all eight columns with a layout of its own, so its widths do not
    // disturb the columns of the first.
    layout->addLayout(dates, 1, 0, 1, 8);
    // The search box covers columns 6 and 7, and column 7 takes the spare width; a wider window
    // therefore widens the search box and not the lists.
    layout->setColumnStretch(7, 1);
    m_pSearch->setMinimumWidth(160);

    // Connected before Changed is, and slots run in the order of connection, so the date fields
    // are already switched when listeners hear of the toggle.
    connect(m_pDates, &QCheckBox::toggled, this, [this](bool on) {
        m_pFrom->setEnabled(on);
        m_pTo->setEnabled(on);
    });
    // Made after the lists are filled, so filling them does not emit Changed. The new index is
    // dropped, as Changed takes no argument.
    for (QComboBox* box : {m_pKind, m_pState, m_pOrder})
        connect(box, &QComboBox::currentIndexChanged, this, &CTileFilterBar::Changed);
    connect(m_pDates, &QCheckBox::toggled, this, &CTileFilterBar::Changed);
    connect(m_pFrom, &QDateEdit::dateChanged, this, &CTileFilterBar::Changed);
    connect(m_pTo, &QDateEdit::dateChanged, this, &CTileFilterBar::Changed);
    connect(m_pMinSize, &QSpinBox::valueChanged, this, &CTileFilterBar::Changed);
    connect(m_pSearch, &QLineEdit::textChanged, this, &CTileFilterBar::Changed);
}

STileCriteria CTileFilterBar::Criteria() const
{
    STileCriteria c;
    // An index of -1, meaning no choice, is raised to 0, the entry that filters nothing.
    c.kind = static_cast<STileCriteria::EKind>(std::max(0, m_pKind->currentIndex()));
    c.state = static_cast<STileCriteria::EState>(std::max(0, m_pState->currentIndex()));
    // When unticked, from and to keep the defaults of STileCriteria and the dates in the fields
    // are ignored.
    if (m_pDates->isChecked()) {
        // The days as the user's clock tells them: from the first second of one to the last of the other.
        c.from = m_pFrom->date().startOfDay().toSecsSinceEpoch();
        // Both ends are whole days: choosing the same ordinary day twice gives a span of 86399
        // seconds, from 00:00:00 to 23:59:59.
        c.to = m_pTo->date().endOfDay().toSecsSinceEpoch();
    }
    c.minBytes = uint64_t(m_pMinSize->value()) * 1024;
    // Trimmed, so a search of blanks alone counts as an empty one.
    c.nameContains = m_pSearch->text().trimmed();
    return c;
}

ETileOrder CTileFilterBar::Order() const { return static_cast<ETileOrder>(std::max(0, m_pOrder->currentIndex())); }

void CTileFilterBar::Reset()
{
    // Blocks the bar's own signals, not those of its controls. Changed stays silent during the
    // steps below, while unticking the date box still disables the date fields. The caller must
    // read Criteria and Order again itself.
    const QSignalBlocker block(this);
    m_pKind->setCurrentIndex(0);
    m_pState->setCurrentIndex(0);
    // The two dates keep their values, which do not matter while the box is unticked and reappear
    // when it is ticked again.
    m_pDates->setChecked(false);
    m_pMinSize->setValue(0);
    m_pOrder->setCurrentIndex(0);
    m_pSearch->clear();
}
