#pragma once
// The scan page's folder chooser: "All pictures (N)" first, then every folder that holds
// shown items, with its count ("DCIM/100CANON (120)", "LostFiles (14)"), in name order. A
// folder is listed while it holds items; a rename may empty one and fill another. Entries
// whose data was written over are no pictures: they count in no folder and are listed apart,
// on a last row "Written over" that is there only while there is one.
#include <QAbstractListModel>
#include <QString>
#include <vector>

class CFolderModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The folder a row stands for (QString); no value on the "All pictures" row.
    static constexpr int kFolderRole = Qt::UserRole + 1;
    // True on the "Written over" row.
    static constexpr int kWrittenOverRole = Qt::UserRole + 2;

    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    // `count` more items in `folder` (fewer when negative).
    void Add(const QString& folder, int count);
    // `count` more entries written over (fewer when negative).
    void AddWrittenOver(int count);
    void Clear();
    // The row of `folder`; -1 when it is not listed.
    int RowOf(const QString& folder) const;
    // The "Written over" row; -1 when there is none.
    int WrittenOverRow() const;
    // The items counted in the folders, as "All pictures (N)" says: the entries written over
    // are not among them.
    int Pictures() const { return m_nTotal; }

private:
    struct SFolder {
        QString name;
        int count = 0;
    };
    // Where `folder` is or would go in m_folders.
    std::vector<SFolder>::iterator Find(const QString& folder);
    std::vector<SFolder>::const_iterator Find(const QString& folder) const;

    std::vector<SFolder> m_folders;  // rows 1...
    int m_nTotal = 0;
    int m_nWrittenOver = 0;  // the row after the folders while above 0
};
