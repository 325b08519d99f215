#pragma once
// What the scan page's list shows of the result model, and in which order: every picture,
// the pictures of one folder, or apart from them the entries whose data was written over;
// narrowed by kind, state, date, size and a part of the name; in the order found, or sorted.
// A row renamed into or out of what is shown comes or goes as the rename arrives.
#include <QSortFilterProxyModel>
#include <cstdint>
#include <optional>

#include "wizard/ItemTexts.h"

class CResultModel;

// Which tiles the list shows besides the folder chosen.
struct STileCriteria {
    enum class EKind { All, Photos, Raw, Films };
    // A state, or a way a picture is whole (or is not).
    enum class EState { All, Existing, Deleted, Lost, Joined, Damaged, Cut };
    EKind kind = EKind::All;
    EState state = EState::All;
    // Dates (Unix seconds) the picture's date lies within, both ends in; a picture with no
    // date of its own is shown only while no range is set.
    std::optional<int64_t> from, to;
    uint64_t minBytes = 0;
    QString nameContains;  // any case
    bool operator==(const STileCriteria&) const = default;
};

enum class ETileOrder { Found, Date, Name, Size, Place };

// Names as a person orders them: IMG_9 before IMG_10, in any case. Negative, 0 or positive.
int CompareNames(const QString& a, const QString& b);

class CFolderFilter : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit CFolderFilter(QObject* parent = nullptr);
    void setSourceModel(QAbstractItemModel* model) override;
    // Nothing: every picture.
    void ShowFolder(std::optional<QString> folder);
    // The entries written over, and nothing else (narrowed by kind and name only: what is
    // left of them is a name and a date).
    void ShowWrittenOver();
    // The folder shown; nothing while every picture or the entries written over are.
    const std::optional<QString>& ShownFolder() const { return m_folder; }
    bool ShowsWrittenOver() const { return m_bWrittenOver; }
    void SetCriteria(const STileCriteria& criteria);
    const STileCriteria& Criteria() const { return m_criteria; }
    // Ties keep the order found; a date sorts a picture without one last.
    void SetOrder(ETileOrder order);
    ETileOrder Order() const { return m_order; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    bool Matches(const SItemTexts& texts) const;

    const CResultModel* m_pResults = nullptr;
    std::optional<QString> m_folder;
    bool m_bWrittenOver = false;
    STileCriteria m_criteria;
    ETileOrder m_order = ETileOrder::Found;
};
