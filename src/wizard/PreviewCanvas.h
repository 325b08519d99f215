#pragma once
// The grey canvas of "Photo Preview": the picture fitted to it (never enlarged past its own
// size) or, at actual size, one decoded pixel to a screen pixel, centred while smaller than
// the canvas. It grows with the window from kWidth x kHeight on.
#include <QColor>
#include <QFrame>

class CPicture;

class CPreviewCanvas : public QFrame {
    Q_OBJECT
public:
    static constexpr int kWidth = 520;
    static constexpr int kHeight = 390;
    static inline const QColor kBackground{164, 163, 165};

    explicit CPreviewCanvas(QWidget* parent);
    // The picture drawn (null: none); it must outlive its use here.
    void SetPicture(const CPicture* picture);
    const CPicture* Picture() const { return m_pPicture; }
    // One decoded pixel to a screen pixel; the canvas is then at least as large as the
    // picture, for the scroll area around it to scroll.
    void SetActualSize(bool actual);
    bool ActualSize() const { return m_bActualSize; }
    // Where the picture lands, in the canvas's contents.
    QRect PictureRect() const;

signals:
    // The canvas changed size: the picture may need more pixels.
    void Resized();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // The picture's size at actual size, in the canvas's coordinates.
    QSize ActualPictureSize() const;
    void UpdateMinimumSize();

    const CPicture* m_pPicture = nullptr;
    bool m_bActualSize = false;
};
