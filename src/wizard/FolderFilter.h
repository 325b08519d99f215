#pragma once
// What the scan page's list shows of the result model: every row, or the rows of one
// folder. Rows keep the order found; a row renamed into or out of the folder shown comes
// or goes as the rename arrives.
#include <QSortFilterProxyModel>
#include <optional>

class CFolderFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CFolderFilter(QObject* parent = nullptr);
    // Nothing: every row.
    void ShowFolder(std::optional<QString> folder);
    const std::optional<QString>& ShownFolder() const { return m_folder; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    std::optional<QString> m_folder;
};
