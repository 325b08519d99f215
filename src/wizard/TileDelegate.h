#pragma once
// Draws a result tile as the list would, with small marks over its picture's top corner for
// its state (existing, deleted, lost) and how whole it is (put together from fragments,
// damaged, cut). The tooltip keeps the details.
#include <QStyledItemDelegate>

class CTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The marks of ETileMark bits `marks`, in the order drawn: a letter and its colour each.
struct STileMarkLook {
    QChar letter;
    QColor color;
    const char* meaning;
};
QList<STileMarkLook> TileMarkLooks(uint32_t marks);
