#include "wizard/FolderFilter.h"

#include "wizard/ResultModel.h"

CFolderFilter::CFolderFilter(QObject* parent) : QSortFilterProxyModel(parent)
{
    setFilterRole(CResultModel::kFolderRole);
    setDynamicSortFilter(true);  // a rename moves the row in or out at once
}

void CFolderFilter::ShowFolder(std::optional<QString> folder)
{
    if (folder == m_folder)
        return;
    m_folder = std::move(folder);
    // Rows that stay shown stay (and stay selected); the others leave or come.
    invalidateFilter();
}

bool CFolderFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (!m_folder)
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return index.data(CResultModel::kFolderRole).toString() == *m_folder;
}
