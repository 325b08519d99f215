#pragma once
// The scan page's result list: one row per shown item, in the order found, each with the
// item's name and its 100 x 90 cell. Row i's picture is image i.
#include <QAbstractListModel>
#include <QPixmap>
#include <vector>

class CFSFile;

class CResultModel : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int kItemRole = Qt::UserRole + 1;

    struct SRow {
        CFSFile* item = nullptr;
        QPixmap cell;
    };

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // Appends rows in one insertion.
    void Append(std::vector<SRow> rows);
    void Clear();
    CFSFile* ItemAt(int row) const;
    const QPixmap& CellAt(int row) const;

private:
    std::vector<SRow> m_rows;
};
