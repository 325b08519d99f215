#pragma once
// The scan page's result list: one row per shown item, in the order found, each with the
// item's name, its folder, its tooltip and its 100 x 90 cell. Row i's picture is image i.
// The texts are the row's own copies (see ItemTexts.h); a rename replaces them.
// A row may show its type's icon while its thumbnail is still to be made: the list asks for
// it (the cell-wanted callback) each time it draws the row, until it arrives or is refused.
// A row whose item was written over is not selectable: it holds no picture to save.
#include <QAbstractListModel>
#include <QHash>
#include <QPixmap>
#include <functional>
#include <optional>
#include <vector>

#include "wizard/ItemTexts.h"

class CFSFile;

class CResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kItemRole = Qt::UserRole + 1;
    // The row's folder (SItemTexts::folder), what the folder filter goes by.
    static constexpr int kFolderRole = Qt::UserRole + 2;
    // Whether the row's item was written over (SItemTexts::writtenOver), bool.
    static constexpr int kWrittenOverRole = Qt::UserRole + 3;
    // The tile's marks (SItemTexts::marks, ETileMark bits), uint.
    static constexpr int kMarksRole = Qt::UserRole + 4;

    struct SRow {
        CFSFile* item = nullptr;
        QPixmap cell;
        SItemTexts texts;
        bool cellWanted = false;  // `cell` is the icon until the thumbnail comes
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Appends rows in one insertion.
    void Append(std::vector<SRow> rows);
    // The row of `item` takes `texts` (a rename, or what a decode told of the item); returns
    // the texts it had, or nothing when no row shows `item`.
    std::optional<SItemTexts> Rename(const CFSFile* item, SItemTexts texts);
    // What a decode told of the item (its rating, sizes): the tooltip and the spoken text of
    // `texts` replace the row's; its name and folder stay for a rename still on its way.
    void SetFacts(const CFSFile* item, const SItemTexts& texts);
    void Clear();
    // Called when the view draws a row whose thumbnail is wanted.
    void SetCellWanted(std::function<void(CFSFile*)> wanted) { m_cellWanted = std::move(wanted); }
    // The thumbnail of `item`'s row came (a null `cell`: none can be made; the icon stays).
    void SetCell(const CFSFile* item, const QPixmap& cell);
    bool IsCellWanted(int row) const { return m_rows.at(size_t(row)).cellWanted; }
    CFSFile* ItemAt(int row) const;
    // The row showing `item`, or -1.
    int RowOf(const CFSFile* item) const { return m_rowOf.value(item, -1); }
    const QPixmap& CellAt(int row) const;
    const SItemTexts& TextsAt(int row) const;

private:
    std::vector<SRow> m_rows;
    QHash<const CFSFile*, int> m_rowOf;
    std::function<void(CFSFile*)> m_cellWanted;
};
