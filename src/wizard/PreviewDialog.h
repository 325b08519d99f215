#pragma once
// "Photo Preview": a found picture as large as the window lets it be (or at actual size, in a
// scroll area), its facts beside it (size, dimensions, where it lies on the card, its state,
// when and with which camera it was taken, its exposure) and, under it, its path, date and
// exact size. Previous and Next (the arrow keys, Page Up and Page Down) step through the
// pictures the scan page's list shows, decoding each when it is shown.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "preview/ItemSource.h"
#include "wizard/PreviewCanvas.h"

class CElidedLabel;
class CFSFile;
class CPreviewItem;
class QFormLayout;
class QLabel;
class QPushButton;
class QScrollArea;
struct SPictureTarget;

class CPreviewDialog : public QDialog {
    Q_OBJECT
public:
    // How an item is read: a source over its bytes, readable while the dialog shows the item.
    using SourceOf = std::function<SItemSource(const CFSFile& item)>;

    // Shows `items[start]`; Previous and Next step through `items` (the pictures that can be
    // shown, in the list's order). Each item is decoded when it is shown, at the scale the
    // window needs, by its kind's decoder: a picture read whole, a RAW's preview or a film's
    // first frame from the parts they need.
    CPreviewDialog(std::vector<const CFSFile*> items, size_t start, SourceOf sourceOf, QWidget* parent = nullptr);
    // One item read through `source`, which must stay readable while the dialog lives.
    CPreviewDialog(const CFSFile& item, const SItemSource& source, QWidget* parent = nullptr);
    // The same from the item's bytes in memory, which must outlive the dialog.
    CPreviewDialog(const CFSFile& item, const uint8_t* bytes, uint32_t length, QWidget* parent = nullptr);
    ~CPreviewDialog() override;

    // False when the first item shown did not decode: the dialog is then not to be shown.
    bool IsValid() const { return m_bValid; }
    // A picture that did not decode shows nothing: the run returns at once.
    int exec() override { return IsValid() ? QDialog::exec() : QDialog::Rejected; }

    const QString& SizeText() const { return m_strSize; }
    const QString& DimensionsText() const { return m_strDimensions; }
    // The line under the picture: the item's path, then its date and size.
    CElidedLabel* PathLabel() const { return m_pPath; }
    QLabel* DetailsLabel() const { return m_pDetails; }
    CPreviewCanvas* Canvas() const { return m_pCanvas; }
    // "3 of 120".
    QLabel* PositionLabel() const { return m_pPosition; }
    QPushButton* PreviousButton() const { return m_pPrevious; }
    QPushButton* NextButton() const { return m_pNext; }
    QPushButton* ActualSizeButton() const { return m_pActualSize; }
    const CFSFile* ShownItem() const { return m_nIndex < m_items.size() ? m_items[m_nIndex] : nullptr; }
    // The side panel's text for `label` ("Camera"); null when the panel has no such row.
    QString FactText(const QString& label) const;

    // Steps to the neighbouring item; nothing at the ends.
    void ShowPrevious() { Show(m_nIndex - 1); }
    void ShowNext() { Show(m_nIndex + 1); }
    // The picture at one decoded pixel to a screen pixel, or fitted to the window.
    void SetActualSize(bool actual);

private:
    void BuildWidgets();
    void AddShortcuts();
    // Shows items[index], decoded for the window as it is; false when it shows no picture.
    bool Show(size_t index);
    void ShowTexts();
    void ShowFacts();
    // Decodes the picture shown again when the canvas needs more pixels than it has.
    void EnsurePixels();
    // The pixels an item needs before its own size is known: as many as the canvas holds.
    SPictureTarget CanvasTarget() const;
    void FitCanvasToViewport();

    std::vector<const CFSFile*> m_items;
    size_t m_nIndex = 0;
    SourceOf m_sourceOf;
    std::unique_ptr<CPreviewItem> m_pShown;
    bool m_bValid = false;

    QString m_strSize;
    QString m_strDimensions;
    QScrollArea* m_pScroll = nullptr;
    CPreviewCanvas* m_pCanvas = nullptr;
    CElidedLabel* m_pPath = nullptr;
    QLabel* m_pDetails = nullptr;
    QLabel* m_pSizeLabel = nullptr;
    QLabel* m_pDimensionsLabel = nullptr;
    QFormLayout* m_pFacts = nullptr;
    QLabel* m_pPosition = nullptr;
    QPushButton* m_pPrevious = nullptr;
    QPushButton* m_pNext = nullptr;
    QPushButton* m_pActualSize = nullptr;
};
