#pragma once
// What the scan page's list shows of the result model: every picture, the pictures of one
// folder, or apart from them the entries whose data was written over. Rows keep the order
// found; a row renamed into or out of the folder shown comes or goes as the rename arrives.
#include <QSortFilterProxyModel>
#include <optional>

class CFolderFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CFolderFilter(QObject* parent = nullptr);
    // Nothing: every picture.
    void ShowFolder(std::optional<QString> folder);
    // The entries written over, and nothing else.
    void ShowWrittenOver();
    // The folder shown; nothing while every picture or the entries written over are.
    const std::optional<QString>& ShownFolder() const { return m_folder; }
    bool ShowsWrittenOver() const { return m_bWrittenOver; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    std::optional<QString> m_folder;
    bool m_bWrittenOver = false;
};
