/*
 * Keeps the folders in a sorted vector and maps them to rows: row 0 for the total, row i + 1 for
 * m_folders[i], and a last row while there are entries written over. Add and AddWrittenOver change
 * the counts and announce a row that comes or goes between Qt's begin and end calls, so attached
 * views follow without a reset. Both Find overloads search by the order Before defines, so
 * insertions must keep it. Row numbers shift as folders come and go; RowOf and WrittenOverRow work
 * them out afresh at each call.
 */
#include "wizard/FolderModel.h"

#include <algorithm>

namespace {
// Case does not part folders in the list's order, but still tells two apart.
bool Before(const QString& a, const QString& b)
{
    // "DCIM" and "dcim" fold equal, so the plain comparison decides and puts "DCIM" first; without
    // it the search could stop at the wrong one.
    const int folded = a.compare(b, Qt::CaseInsensitive);
    return folded != 0 ? folded < 0 : a < b;
}

QString FolderLabel(const QString& folder)
{
    return folder.isEmpty() ? QStringLiteral("Top folder of the card") : folder;
}
}  // namespace

int CFolderModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: no row has children. With two folders and one entry written over this gives 4
    // rows, 0 to 3.
    return parent.isValid() ? 0 : 1 + int(m_folders.size()) + (m_nWrittenOver > 0 ? 1 : 0);
}

QVariant CFolderModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    // Tested before the folder lookup, as this row lies one past the last folder; with no such row
    // the value is -1, which no valid index has.
    if (index.row() == WrittenOverRow()) {
        switch (role) {
        case Qt::DisplayRole: return QStringLiteral("Written over");
        case Qt::ToolTipRole:
            return QStringLiteral("Files whose data was written over by later pictures: they cannot be recovered");
        case kWrittenOverRole: return true;
        default: return {};
        }
    }
    if (index.row() == 0) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("All pictures (%1)").arg(m_nTotal);
        return {};
    }
    const SFolder& folder = m_folders[size_t(index.row() - 1)];
    switch (role) {
    case Qt::DisplayRole: return QStringLiteral("%1 (%2)").arg(FolderLabel(folder.name)).arg(folder.count);
    case Qt::ToolTipRole: return FolderLabel(folder.name);
    case kFolderRole: return folder.name;
    default: return {};
    }
}

std::vector<CFolderModel::SFolder>::iterator CFolderModel::Find(const QString& folder)
{
    return std::lower_bound(m_folders.begin(), m_folders.end(), folder,
                            [](const SFolder& f, const QString& name) { return Before(f.name, name); });
}

std::vector<CFolderModel::SFolder>::const_iterator CFolderModel::Find(const QString& folder) const
{
    return std::lower_bound(m_folders.begin(), m_folders.end(), folder,
                            [](const SFolder& f, const QString& name) { return Before(f.name, name); });
}

void CFolderModel::Add(const QString& folder, int count)
{
    if (count == 0)
        return;
    auto it = Find(folder);
    const int row = 1 + int(it - m_folders.begin());
    if (it == m_folders.end() || it->name != folder) {
        if (count < 0)
            return;  // nothing listed to take from
        beginInsertRows({}, row, row);
        m_folders.insert(it, {folder, count});
        endInsertRows();
    } else if (it->count + count <= 0) {
        beginRemoveRows({}, row, row);
        // Taken before the erase and cut to what was listed: at 3 items, a count of -5 lowers the
        // total by 3, so it stays the sum of the folders.
        count = -it->count;
        m_folders.erase(it);
        endRemoveRows();
    } else {
        it->count += count;
        emit dataChanged(index(row), index(row), {Qt::DisplayRole});
    }
    m_nTotal += count;
    emit dataChanged(index(0), index(0), {Qt::DisplayRole});
}

void CFolderModel::AddWrittenOver(int count)
{
    const int row = 1 + int(m_folders.size());
    const int now = std::max(0, m_nWrittenOver + count);
    if (m_nWrittenOver == 0 && now > 0) {
        beginInsertRows({}, row, row);
        m_nWrittenOver = now;
        endInsertRows();
    } else if (m_nWrittenOver > 0 && now == 0) {
        beginRemoveRows({}, row, row);
        m_nWrittenOver = 0;
        endRemoveRows();
    } else {
        // The row's text carries no count, so no view has to repaint.
        m_nWrittenOver = now;
    }
}

void CFolderModel::Clear()
{
    beginResetModel();
    m_folders.clear();
    m_nTotal = 0;
    m_nWrittenOver = 0;
    endResetModel();
}

int CFolderModel::RowOf(const QString& folder) const
{
    const auto it = Find(folder);
    return it != m_folders.end() && it->name == folder ? 1 + int(it - m_folders.begin()) : -1;
}

int CFolderModel::WrittenOverRow() const { return m_nWrittenOver > 0 ? 1 + int(m_folders.size()) : -1; }
