#include "wizard/ResultModel.h"

#include "items/DirEntry.h"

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
    case Qt::DisplayRole: return QString::fromStdString(row.item->m_strName);
    case Qt::DecorationRole: return row.cell;
    case Qt::ToolTipRole:
        return QStringLiteral("%1\n%2\n%3")
            .arg(QString::fromStdString(row.item->m_strName),
                 QString::fromStdString(row.item->GetSizeText(false)),
                 QString::fromStdString(row.item->GetQualityText()));
    case kItemRole: return QVariant::fromValue(static_cast<void*>(row.item));
    default: return {};
    }
}

void CResultModel::Append(std::vector<SRow> rows)
{
    if (rows.empty())
        return;
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(rows.size()) - 1);
    for (SRow& row : rows)
        m_rows.push_back(std::move(row));
    endInsertRows();
}

void CResultModel::Clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

CFSFile* CResultModel::ItemAt(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[size_t(row)].item : nullptr;
}

const QPixmap& CResultModel::CellAt(int row) const { return m_rows.at(size_t(row)).cell; }
