/*
 * Paints result tiles in the standard way and then lays round letter badges over them. The marks
 * travel as a bit set in the model's kMarksRole; TileMarkLooks turns them into letters and
 * colours, and paint draws these from right to left.
 */
#include "wizard/TileDelegate.h"

#include <QPainter>

#include "wizard/ItemTexts.h"
#include "wizard/ResultModel.h"

QList<STileMarkLook> TileMarkLooks(uint32_t marks)
{
    // Row order is drawing order, so the first matching row ends up rightmost. Deleted plus
    // damaged, for instance, gives D at the edge and ! to its left. Bits without a row are
    // ignored.
    static const struct {
        uint32_t bit;
        STileMarkLook look;
    } kLooks[] = {
        {kMarkExisting, {QLatin1Char('E'), QColor(46, 125, 50), "existing"}},
        {kMarkDeleted, {QLatin1Char('D'), QColor(230, 81, 0), "deleted"}},
        {kMarkLost, {QLatin1Char('L'), QColor(21, 101, 192), "lost: found by carving only"}},
        {kMarkJoined, {QLatin1Char('J'), QColor(106, 27, 154), "put together from fragments"}},
        {kMarkDamaged, {QLatin1Char('!'), QColor(198, 40, 40), "damaged: zeros where the card could not be read"}},
        {kMarkCut, {QLatin1Char('C'), QColor(97, 97, 97), "cut: its first part only"}},
    };
    QList<STileMarkLook> looks;
    for (const auto& l : kLooks)
        if (marks & l.bit)
            looks.push_back(l.look);
    return looks;
}

void CTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base class goes first, or its background and picture would cover the badges.
    QStyledItemDelegate::paint(painter, option, index);
    // An index without this role yields 0, hence no badges.
    const QList<STileMarkLook> looks = TileMarkLooks(index.data(CResultModel::kMarksRole).toUInt());
    if (looks.isEmpty())
        return;
    // Small round badges along the top of the tile, from its right edge inwards.
    const int size = 14;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QFont font = painter->font();
    font.setPixelSize(10);
    font.setBold(true);
    painter->setFont(font);
    int right = option.rect.right() - 3;
    for (const STileMarkLook& look : looks) {
        const QRect badge(right - size + 1, option.rect.top() + 3, size, size);
        // The white pen draws both the outline and the letter.
        painter->setPen(QPen(Qt::white, 1));
        painter->setBrush(look.color);
        painter->drawEllipse(badge);
        painter->drawText(badge, Qt::AlignCenter, QString(look.letter));
        // Leaves a gap of 2 pixels: if right starts at 116, the first badge covers 103 to 116 and
        // the next 87 to 100.
        right -= size + 2;
    }
    painter->restore();
}
