/*
 * Shows the items of a list one at a time, each picture beside its facts. Show opens a new
 * CPreviewItem over the item's source, hands its picture to the canvas and then refills the texts
 * and facts. The canvas only borrows the picture from m_pShown, so it must let go before m_pShown
 * is replaced. A picture is first decoded for the space it has; EnsurePixels asks for more when
 * the canvas grows or the view changes to actual size. The items are held by pointer and must
 * outlive the dialog.
 */
#include "wizard/PreviewDialog.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>

#include "carve/PictureFormat.h"
#include "items/DirEntry.h"
#include "preview/PreviewItem.h"
#include "wizard/ElidedLabel.h"
#include "wizard/PreviewFacts.h"
#include "wizard/WaitCursor.h"

namespace {
// The window opens at this share of its screen's free area, each way.
constexpr double kScreenShare = 2.0 / 3.0;
constexpr int kSidePanelWidth = 300;

// "2024-05-01 14:03    120 KB (123456 Bytes)"; a carved item has no date of its own.
QString DetailsText(const CFSFile& item)
{
    const QString size = QString::fromStdString(item.GetSizeText(true));
    if (!item.m_bFileTimes)
        return size;
    return QString::fromStdString(DateText(item.m_tModified)) + QStringLiteral("    ") + size;
}

// Jpeg is the answer for an item without a format as well as for a type with no family; setting it
// again keeps the result independent of what the failed lookup left in `family`.
EPictureFamily FamilyOf(const CFSFile& item)
{
    EPictureFamily family = EPictureFamily::Jpeg;
    if (item.m_found.format != nullptr && !FindPictureFamily(item.m_found.format->Type(), family))
        family = EPictureFamily::Jpeg;  // no decoder of ours reads it: it will not decode
    return family;
}

// Empty when nothing was decoded. A film gives its frame size and, if known, its duration; a RAW
// names its preview; the others add the bits per pixel, as in 4000x3000x24.
QString DimensionsOf(const CPreviewItem& shown)
{
    const CPicture& picture = shown.Picture();
    if (!picture.IsValid())
        return {};
    switch (shown.Family()) {
    case EPictureFamily::Film: {
        const SFilmInfo& film = shown.Film();
        QString text = QString::asprintf("%dx%d", int(film.width), int(film.height));
        const std::string duration = DurationText(film.durationSeconds);
        if (!duration.empty())
            text += QStringLiteral(", ") + QString::fromStdString(duration);
        return text;
    }
    case EPictureFamily::Raw:
        return QString::asprintf("Preview %dx%d", int(picture.Width()), int(picture.Height()));
    default:
        return QString::asprintf("%dx%dx%d", int(picture.Width()), int(picture.Height()), int(picture.BitsPerPixel()));
    }
}

// The device pixels that `logical` ones cover.
uint32_t DevicePixels(int logical, qreal ratio) { return uint32_t(std::ceil(logical * ratio)); }
}  // namespace

CPreviewDialog::CPreviewDialog(const CFSFile& item, const uint8_t* bytes, uint32_t length, QWidget* parent)
    : CPreviewDialog(item, MemorySource(bytes, length), parent)
{
}

// The lambda keeps its own copy of `source`, so the caller's object may go once this returns; the
// item itself is kept by address.
CPreviewDialog::CPreviewDialog(const CFSFile& item, const SItemSource& source, QWidget* parent)
    : CPreviewDialog({&item}, 0, [source](const CFSFile&) { return source; }, parent)
{
}

CPreviewDialog::CPreviewDialog(std::vector<const CFSFile*> items, size_t start, SourceOf sourceOf, QWidget* parent)
    : QDialog(parent), m_items(std::move(items)), m_sourceOf(std::move(sourceOf))
{
    BuildWidgets();
    AddShortcuts();
    setSizeGripEnabled(true);
    // Large from the start, on the screen the wizard is on.
    QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        const QSize free = screen->availableGeometry().size();
        // Two thirds of the free area each way: 1920 x 1080 opens at 1280 x 720, unless the
        // layout's minimum is larger.
        resize(QSize(int(free.width() * kScreenShare), int(free.height() * kScreenShare)).expandedTo(minimumSizeHint()));
    }
    // The canvas's size is known before the first decode.
    layout()->activate();
    // With `start` past the end nothing is opened: m_pShown stays empty and m_bValid keeps its
    // initial value.
    if (start < m_items.size())
        m_bValid = Show(start);
}

CPreviewDialog::~CPreviewDialog() = default;

void CPreviewDialog::BuildWidgets()
{
    m_pCanvas = new CPreviewCanvas(this);
    m_pScroll = new QScrollArea(this);
    m_pScroll->setObjectName(QStringLiteral("pictureArea"));
    m_pScroll->setAccessibleName(QStringLiteral("Picture"));
    m_pScroll->setFrameShape(QFrame::NoFrame);
    m_pScroll->setAlignment(Qt::AlignCenter);
    // The canvas fills the viewport until its minimum size, which can grow at actual size, exceeds
    // it; then the area scrolls.
    m_pScroll->setWidgetResizable(true);
    m_pScroll->setWidget(m_pCanvas);
    m_pScroll->setMinimumSize(CPreviewCanvas::kWidth, CPreviewCanvas::kHeight);
    // Resizes also come before an item is open; EnsurePixels returns at once then.
    connect(m_pCanvas, &CPreviewCanvas::Resized, this, &CPreviewDialog::EnsurePixels);

    // As wide as the picture: a long path is shortened, never widens the dialog.
    auto* under = new QWidget(this);
    under->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_pPath = new CElidedLabel(under);
    m_pPath->setAccessibleName(QStringLiteral("Path"));
    m_pDetails = new QLabel(under);
    m_pDetails->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* underLayout = new QHBoxLayout(under);
    underLayout->setContentsMargins(0, 0, 0, 0);
    underLayout->setSpacing(12);
    underLayout->addWidget(m_pPath, 1);
    underLayout->addWidget(m_pDetails);
    auto* picture = new QVBoxLayout;
    picture->setSpacing(6);
    picture->addWidget(m_pScroll, 1);
    picture->addWidget(under);

    auto* attributes = new QGroupBox(QStringLiteral("Picture Attributes"), this);
    m_pSizeLabel = new QLabel(attributes);
    m_pSizeLabel->setObjectName(QStringLiteral("sizeText"));
    m_pDimensionsLabel = new QLabel(attributes);
    m_pDimensionsLabel->setObjectName(QStringLiteral("dimensionsText"));
    m_pFacts = new QFormLayout;
    m_pFacts->setObjectName(QStringLiteral("facts"));
    m_pFacts->setRowWrapPolicy(QFormLayout::DontWrapRows);
    m_pFacts->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* attributesLayout = new QVBoxLayout(attributes);
    attributesLayout->addWidget(m_pSizeLabel);
    attributesLayout->addWidget(m_pDimensionsLabel);
    attributesLayout->addSpacing(8);
    attributesLayout->addLayout(m_pFacts);
    attributesLayout->addStretch();
    attributes->setFixedWidth(kSidePanelWidth);

    auto* top = new QHBoxLayout;
    top->setSpacing(14);
    top->addLayout(picture, 1);
    top->addWidget(attributes);

    // Created in the order Tab walks them.
    m_pPrevious = new QPushButton(QStringLiteral("Previous"), this);
    m_pPrevious->setAccessibleName(QStringLiteral("Previous picture"));
    m_pPrevious->setToolTip(QStringLiteral("The picture before this one in the list (Left arrow)"));
    connect(m_pPrevious, &QPushButton::clicked, this, &CPreviewDialog::ShowPrevious);
    m_pNext = new QPushButton(QStringLiteral("Next"), this);
    m_pNext->setAccessibleName(QStringLiteral("Next picture"));
    m_pNext->setToolTip(QStringLiteral("The picture after this one in the list (Right arrow)"));
    connect(m_pNext, &QPushButton::clicked, this, &CPreviewDialog::ShowNext);
    m_pPosition = new QLabel(this);
    m_pPosition->setObjectName(QStringLiteral("positionText"));
    m_pActualSize = new QPushButton(QStringLiteral("Actual size"), this);
    m_pActualSize->setCheckable(true);
    m_pActualSize->setAccessibleName(QStringLiteral("Actual size"));
    m_pActualSize->setToolTip(QStringLiteral("One pixel of the picture to one pixel of the screen (1), or fitted to the "
                                             "window (0)"));
    // toggled rather than clicked: it also fires when SetActualSize sets the button because of a
    // key.
    connect(m_pActualSize, &QPushButton::toggled, this, &CPreviewDialog::SetActualSize);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setAccessibleName(QStringLiteral("Close"));
    close->setDefault(true);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Enter closes, as it did; it never steps or toggles.
    for (QPushButton* button : {m_pPrevious, m_pNext, m_pActualSize})
        button->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_pPrevious);
    buttons->addWidget(m_pNext);
    buttons->addSpacing(8);
    buttons->addWidget(m_pPosition);
    buttons->addStretch();
    buttons->addWidget(m_pActualSize);
    buttons->addSpacing(16);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 12, 10);
    layout->setSpacing(10);
    layout->addLayout(top, 1);
    layout->addLayout(buttons);
}

void CPreviewDialog::AddShortcuts()
{
    // Shortcuts rather than key handling: a focused button or the scroll area would take the
    // arrows for themselves.
    auto add = [this](QKeySequence key, auto action) {
        connect(new QShortcut(key, this), &QShortcut::activated, this, action);
    };
    add(QKeySequence(Qt::Key_Left), [this] { ShowPrevious(); });
    add(QKeySequence(Qt::Key_PageUp), [this] { ShowPrevious(); });
    add(QKeySequence(Qt::Key_Right), [this] { ShowNext(); });
    add(QKeySequence(Qt::Key_PageDown), [this] { ShowNext(); });
    add(QKeySequence(Qt::Key_1), [this] { SetActualSize(true); });
    add(QKeySequence(Qt::Key_0), [this] { SetActualSize(false); });
}

// False for an index past the end, which changes nothing, and also when the item does not decode;
// that item is still the current one, with its texts and facts shown.
bool CPreviewDialog::Show(size_t index)
{
    if (index >= m_items.size())
        return false;
    const CFSFile& item = *m_items[index];
    // Set before ShowTexts and ShowFacts, which find the item through it.
    m_nIndex = index;
    {
        CWaitCursorScope wait;
        // The assignment below destroys the previous item and with it the picture the canvas
        // points to, so the canvas must let go first.
        m_pCanvas->SetPicture(nullptr);  // never the last item's picture meanwhile
        m_pShown = std::make_unique<CPreviewItem>(FamilyOf(item), m_sourceOf(item));
        // At actual size no canvas size applies, so the target is 0 x 0, as in EnsurePixels.
        m_pShown->Open(m_pCanvas->ActualSize() ? SPictureTarget{0, 0} : CanvasTarget());
        m_pCanvas->SetPicture(&m_pShown->Picture());
    }
    // Where the fitted picture lands is known only once it is open, so the pixels are checked
    // again here against the real rect.
    EnsurePixels();
    ShowTexts();
    ShowFacts();
    return m_pShown->Picture().IsValid();
}

// In device pixels, rounded up: 800 x 600 units at a ratio of 1.5 ask for 1200 x 900. The canvas's
// smallest size is the floor.
SPictureTarget CPreviewDialog::CanvasTarget() const
{
    // The viewport once shown; before, the scroll area's place in the laid-out dialog.
    const QSize area = (isVisible() ? m_pScroll->viewport()->size() : m_pScroll->size())
                           .expandedTo(QSize(CPreviewCanvas::kWidth, CPreviewCanvas::kHeight));
    const qreal ratio = devicePixelRatioF();
    // rgb() carries alpha in its top byte; the mask leaves red, green and blue.
    return {DevicePixels(area.width(), ratio), DevicePixels(area.height(), ratio),
            uint32_t(CPreviewCanvas::kBackground.rgb() & 0xFFFFFF)};
}

// Runs after an item is opened, when the canvas is resized and when the view changes; the result
// of Enlarge tells whether the canvas has to take the picture anew.
void CPreviewDialog::EnsurePixels()
{
    if (!m_pShown || !m_pShown->Picture().IsValid())
        return;
    SPictureTarget target{0, 0, uint32_t(CPreviewCanvas::kBackground.rgb() & 0xFFFFFF)};
    if (!m_pCanvas->ActualSize()) {
        // What the fitted picture covers on the screen, in its pixels.
        const QRect drawn = m_pCanvas->PictureRect();
        const qreal ratio = devicePixelRatioF();
        target.width = DevicePixels(drawn.width(), ratio);
        target.height = DevicePixels(drawn.height(), ratio);
        // An empty rect must not pass as a target, since 0 x 0 is what actual size asks with.
        if (target.width == 0 || target.height == 0)
            return;
    }
    bool grown = false;
    {
        CWaitCursorScope wait;
        grown = m_pShown->Enlarge(target);
    }
    // Handed over again even if the object is the same: SetPicture recomputes the canvas's minimum
    // size and repaints.
    if (grown)
        m_pCanvas->SetPicture(&m_pShown->Picture());
}

// Reached from the button and from the keys. Pressing 1 while fitted finds the button unchecked
// and checks it; toggled calls this again, and now the button agrees, so the canvas is switched. A
// second 1 finds both already set and does nothing.
void CPreviewDialog::SetActualSize(bool actual)
{
    if (m_pActualSize->isChecked() != actual) {
        m_pActualSize->setChecked(actual);  // comes back here through toggled
        return;
    }
    if (m_pCanvas->ActualSize() == actual)
        return;
    // The mode goes first, since EnsurePixels reads it; the fit comes last, when the minimum size
    // follows the final pixels.
    m_pCanvas->SetActualSize(actual);
    EnsurePixels();
    FitCanvasToViewport();
}

// A viewport of 800 x 600 and a minimum of 1200 x 500 give a canvas of 1200 x 600: it fills the
// viewport's height and scrolls sideways.
void CPreviewDialog::FitCanvasToViewport()
{
    // The scroll area resizes its widget only when it is itself resized.
    m_pCanvas->resize(m_pScroll->viewport()->size().expandedTo(m_pCanvas->minimumSize()));
}

void CPreviewDialog::ShowTexts()
{
    const CFSFile& item = *m_items[m_nIndex];
    const QString name = QString::fromStdString(item.m_strName);
    setWindowTitle(name + QStringLiteral(" - Photo Preview"));
    m_strSize = QStringLiteral("Size: ") + QString::fromStdString(FormatSizeText(m_pShown->Size(), false));
    // The picture's own size, whatever scale it was decoded at.
    m_strDimensions = DimensionsOf(*m_pShown);
    m_pSizeLabel->setText(m_strSize);
    m_pDimensionsLabel->setText(m_strDimensions);
    m_pPath->SetFullText(QString::fromStdString(ItemPath(item)));
    m_pDetails->setText(DetailsText(item));
    m_pCanvas->setAccessibleName(QStringLiteral("Picture %1").arg(name));
    m_pCanvas->setAccessibleDescription(m_pShown->Picture().IsValid() ? m_strDimensions
                                                                      : QStringLiteral("It shows no picture."));

    const QString position = QStringLiteral("%1 of %2").arg(m_nIndex + 1).arg(m_items.size());
    m_pPosition->setText(position);
    m_pPosition->setAccessibleName(QStringLiteral("Picture ") + position);
    m_pPrevious->setEnabled(m_nIndex > 0);
    m_pNext->setEnabled(m_nIndex + 1 < m_items.size());
}

void CPreviewDialog::ShowFacts()
{
    // Removing a row deletes its label and value and moves the rest up, so row 0 is taken until
    // none is left.
    while (m_pFacts->rowCount() > 0)
        m_pFacts->removeRow(0);
    for (const SFactRow& row : PreviewFactRows(*m_items[m_nIndex], *m_pShown)) {
        auto* value = new QLabel(row.text);
        // The key FactText looks for, without the colon the visible label gets.
        value->setObjectName(row.label);
        // The value is shown as it stands, even if it looks like markup.
        value->setTextFormat(Qt::PlainText);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setWordWrap(true);
        value->setAccessibleName(row.label + QStringLiteral(": ") + row.text);
        m_pFacts->addRow(row.label + QStringLiteral(":"), value);
    }
}

// Looks a value up by its label as ShowFacts named it; the first match wins, and an unknown label
// gives an empty string.
QString CPreviewDialog::FactText(const QString& label) const
{
    for (int row = 0; row < m_pFacts->rowCount(); ++row) {
        QLayoutItem* field = m_pFacts->itemAt(row, QFormLayout::FieldRole);
        auto* value = field != nullptr ? qobject_cast<QLabel*>(field->widget()) : nullptr;
        if (value != nullptr && value->objectName() == label)
            return value->text();
    }
    return {};
}
