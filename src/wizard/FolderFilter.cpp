#include "wizard/FolderFilter.h"

#include "wizard/ResultModel.h"

CFolderFilter::CFolderFilter(QObject* parent) : QSortFilterProxyModel(parent)
{
    setFilterRole(CResultModel::kFolderRole);
    setDynamicSortFilter(true);  // a rename moves the row in or out at once
}

void CFolderFilter::ShowFolder(std::optional<QString> folder)
{
    if (folder == m_folder && !m_bWrittenOver)
        return;
    m_folder = std::move(folder);
    m_bWrittenOver = false;
    // Rows that stay shown stay (and stay selected); the others leave or come.
    invalidateFilter();
}

void CFolderFilter::ShowWrittenOver()
{
    if (m_bWrittenOver)
        return;
    m_folder.reset();
    m_bWrittenOver = true;
    invalidateFilter();
}

bool CFolderFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    // They are no pictures: never among all pictures or a folder's, only on their own.
    const bool writtenOver = index.data(CResultModel::kWrittenOverRole).toBool();
    if (m_bWrittenOver || writtenOver)
        return m_bWrittenOver && writtenOver;
    return !m_folder || index.data(CResultModel::kFolderRole).toString() == *m_folder;
}
