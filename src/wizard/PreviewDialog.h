#pragma once
// "Photo Preview": one found picture on a grey canvas, fitted to it, with its size and
// dimensions beside it and, under it, where it lies on the card, its date (when the file
// system kept one) and its exact size.
#include <QDialog>
#include <QFrame>
#include <cstdint>

#include "preview/ItemSource.h"
#include "preview/Picture.h"

class CElidedLabel;
class CFSFile;
class QLabel;

// The canvas the picture is drawn on; never enlarges it.
class CPreviewCanvas : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 390;
    static inline const QColor kBackground{164, 163, 165};

    CPreviewCanvas(const CPicture& picture, QWidget* parent);
    // Where the picture lands, in the canvas's contents.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const CPicture& m_picture;
};

class CPreviewDialog : public QDialog {
    Q_OBJECT
public:
    // Decodes `item` at once, at the scale the canvas needs, by its kind's decoder: a
    // picture read whole from `source`, a RAW's preview or a film's first frame from the
    // parts they need. The source is not used after this returns.
    CPreviewDialog(const CFSFile& item, const SItemSource& source, QWidget* parent = nullptr);
    // The same from the item's bytes in memory.
    CPreviewDialog(const CFSFile& item, const uint8_t* bytes, uint32_t length, QWidget* parent = nullptr);
    // False when the bytes did not decode: the dialog is then not to be shown.
    bool IsValid() const { return m_picture.IsValid(); }
    // A picture that did not decode shows nothing: the run returns at once.
    int exec() override { return IsValid() ? QDialog::exec() : QDialog::Rejected; }
    const QString& SizeText() const { return m_strSize; }
    const QString& DimensionsText() const { return m_strDimensions; }
    // The line under the picture: the item's path, then its date and size.
    CElidedLabel* PathLabel() const { return m_pPath; }
    QLabel* DetailsLabel() const { return m_pDetails; }
    CPreviewCanvas* Canvas() const { return m_pCanvas; }

private:
    CPicture m_picture;
    QString m_strSize;
    QString m_strDimensions;
    CPreviewCanvas* m_pCanvas = nullptr;
    CElidedLabel* m_pPath = nullptr;
    QLabel* m_pDetails = nullptr;
};
