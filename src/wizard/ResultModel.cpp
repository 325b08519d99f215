/*
 * Keeps the rows in a vector and, beside it, a hash from item to row number, so that a rename, new
 * facts or a thumbnail finds its row without a search. The numbers stay right because rows are
 * only added at the end or cleared all together. Each change is announced to the views, with the
 * roles it touches where these are few.
 */
#include "wizard/ResultModel.h"

int CResultModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant CResultModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const SRow& row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole: return row.texts.name;
    // The callback runs while `row` is still in use, so it must not append or clear rows. A
    // SetCell made within it is already seen by the return below.
    case Qt::DecorationRole:
        if (row.cellWanted && m_cellWanted)
            m_cellWanted(row.item);  // drawn: this row's thumbnail is needed now
        return row.cell;
    case Qt::ToolTipRole: return row.texts.tip;
    case Qt::AccessibleTextRole: return row.texts.spoken;
    case Qt::AccessibleDescriptionRole: return row.texts.tip;
    case kItemRole: return QVariant::fromValue(static_cast<void*>(row.item));
    case kFolderRole: return row.texts.folder;
    case kWrittenOverRole: return row.texts.writtenOver;
    case kMarksRole: return uint(row.texts.marks);
    default: return {};
    }
}

Qt::ItemFlags CResultModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    // Shown, never chosen: neither a click nor "Select all" can send it to the save.
    if (index.isValid() && index.row() < int(m_rows.size()) && m_rows[size_t(index.row())].texts.writtenOver)
        flags &= ~Qt::ItemIsSelectable;
    return flags;
}

void CResultModel::Append(std::vector<SRow> rows)
{
    if (rows.empty())
        return;
    const int first = int(m_rows.size());
    // The last row number is inclusive: three rows added to five are announced as 5 to 7.
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (SRow& row : rows) {
        // Taken before the push, the size is the number this row is about to get.
        m_rowOf.insert(row.item, int(m_rows.size()));
        m_rows.push_back(std::move(row));
    }
    endInsertRows();
}

std::optional<SItemTexts> CResultModel::Rename(const CFSFile* item, SItemTexts texts)
{
    const auto it = m_rowOf.constFind(item);
    if (it == m_rowOf.constEnd())
        return std::nullopt;
    SRow& row = m_rows[size_t(*it)];
    SItemTexts left = std::exchange(row.texts, std::move(texts));
    const QModelIndex changed = index(*it);
    // Every role: a filter on the folder looks at the row again.
    emit dataChanged(changed, changed);
    return left;
}

void CResultModel::SetFacts(const CFSFile* item, const SItemTexts& texts)
{
    const auto it = m_rowOf.constFind(item);
    if (it == m_rowOf.constEnd())
        return;
    SRow& row = m_rows[size_t(*it)];
    // Marks and the written-over flag also stay as they were, so neither the filter nor selection
    // is affected.
    row.texts.tip = texts.tip;
    row.texts.spoken = texts.spoken;
    const QModelIndex changed = index(*it);
    emit dataChanged(changed, changed, {Qt::ToolTipRole, Qt::AccessibleTextRole, Qt::AccessibleDescriptionRole});
}

void CResultModel::SetCell(const CFSFile* item, const QPixmap& cell)
{
    const auto it = m_rowOf.constFind(item);
    if (it == m_rowOf.constEnd())
        return;
    SRow& row = m_rows[size_t(*it)];
    // Cleared for a null cell too, or each drawing would ask again for a thumbnail that cannot be
    // made.
    row.cellWanted = false;
    if (cell.isNull())
        return;
    row.cell = cell;
    const QModelIndex changed = index(*it);
    emit dataChanged(changed, changed, {Qt::DecorationRole});
}

void CResultModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    m_rowOf.clear();
    endResetModel();
}

CFSFile* CResultModel::ItemAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].item : nullptr;
}

// Unlike ItemAt, this throws std::out_of_range for a row that does not exist.
const QPixmap& CResultModel::CellAt(int row) const { return m_rows.at(size_t(row)).cell; }

const SItemTexts& CResultModel::TextsAt(int row) const { return m_rows.at(size_t(row)).texts; }
