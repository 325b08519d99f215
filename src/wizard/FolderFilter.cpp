/*
 * Filters and sorts the rows of a result model for a list view. The setters store what to show and
 * in which order, then invalidate the proxy, which makes Qt call back into the row test and the
 * row comparison. Both read a row's texts straight from the result model, so they work only while
 * the source is of that type. A chosen folder and the written-over view exclude each other, while
 * the criteria and the order persist across both.
 */
#include "wizard/FolderFilter.h"

#include <tuple>

#include "wizard/ResultModel.h"

// Walks both names in step, comparing digit runs as numbers and other characters by case-folded
// code. For "IMG_9" and "IMG_10" the runs "9" and "10" differ in length, so the result is -1
// without converting to an integer, and a run of any length cannot overflow. Names such as
// "IMG_007" and "img_7" compare equal, so 0 does not mean identical text.
int CompareNames(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            // A run of digits is a number: its leading zeros aside, the longer one is larger.
            const qsizetype si = i, sj = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            QStringView x = QStringView(a).mid(si, i - si), y = QStringView(b).mid(sj, j - sj);
            // One digit is always kept, so "000" becomes "0" and still compares as a number.
            while (x.size() > 1 && x.front() == QLatin1Char('0'))
                x = x.mid(1);
            while (y.size() > 1 && y.front() == QLatin1Char('0'))
                y = y.mid(1);
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (const int byDigits = x.compare(y); byDigits != 0)
                return byDigits;
            // Both indexes already stand past their runs, so neither is advanced again.
            continue;
        }
        const QChar x = a[i].toCaseFolded(), y = b[j].toCaseFolded();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is a prefix of the other as compared here; the one with text left sorts after.
    if (i < a.size() || j < b.size())
        return i < a.size() ? 1 : -1;
    return 0;
}

CFolderFilter::CFolderFilter(QObject* parent) : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);  // a rename moves the row in or out at once
    // The proxy calls lessThan only once a sort column is set.
    sort(0);                     // in the order found until another is chosen
}

void CFolderFilter::setSourceModel(QAbstractItemModel* model)
{
    // Set before the base call, so that filtering the new model never reads the old one. Another
    // type of model gives null, and every row is then rejected.
    m_pResults = dynamic_cast<const CResultModel*>(model);
    QSortFilterProxyModel::setSourceModel(model);
}

void CFolderFilter::ShowFolder(std::optional<QString> folder)
{
    // The written-over view also leaves the folder empty, so comparing folders alone would ignore
    // a request to go back to every picture.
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

void CFolderFilter::SetCriteria(const STileCriteria& criteria)
{
    if (criteria == m_criteria)
        return;
    m_criteria = criteria;
    invalidateFilter();
}

void CFolderFilter::SetOrder(ETileOrder order)
{
    if (order == m_order)
        return;
    m_order = order;
    // A new order needs the rows sorted again, which invalidateFilter alone does not ask for.
    invalidate();
}

bool CFolderFilter::Matches(const SItemTexts& texts) const
{
    using EKind = STileCriteria::EKind;
    using EState = STileCriteria::EState;
    const STileCriteria& c = m_criteria;
    switch (c.kind) {
    case EKind::All: break;
    case EKind::Photos: if (texts.family != EFileFamily::Photo) return false; break;
    case EKind::Raw: if (texts.family != EFileFamily::Raw) return false; break;
    case EKind::Films: if (texts.family != EFileFamily::Film) return false; break;
    }
    if (!c.nameContains.isEmpty() && !texts.name.contains(c.nameContains, Qt::CaseInsensitive))
        return false;
    if (texts.writtenOver)
        return true;  // no state, size or whole picture to go by
    // Zero stands for no state condition; otherwise the item needs that one bit, whatever others
    // it carries.
    uint32_t mark = 0;
    switch (c.state) {
    case EState::All: break;
    case EState::Existing: mark = kMarkExisting; break;
    case EState::Deleted: mark = kMarkDeleted; break;
    case EState::Lost: mark = kMarkLost; break;
    case EState::Joined: mark = kMarkJoined; break;
    case EState::Damaged: mark = kMarkDamaged; break;
    case EState::Cut: mark = kMarkCut; break;
    }
    if (mark != 0 && (texts.marks & mark) == 0)
        return false;
    // Without this test a date of 0 would pass a range that has only an upper end.
    if ((c.from || c.to) && texts.date == 0)
        return false;
    if ((c.from && texts.date < *c.from) || (c.to && texts.date > *c.to))
        return false;
    return texts.size >= c.minBytes;
}

bool CFolderFilter::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    // The model is read as a flat list, and the row is checked before TextsAt uses it.
    if (m_pResults == nullptr || sourceParent.isValid() || sourceRow >= m_pResults->rowCount())
        return false;
    const SItemTexts& texts = m_pResults->TextsAt(sourceRow);
    // They are no pictures: never among all pictures or a folder's, only on their own.
    if (m_bWrittenOver || texts.writtenOver)
        return m_bWrittenOver && texts.writtenOver && Matches(texts);
    return (!m_folder || texts.folder == *m_folder) && Matches(texts);
}

bool CFolderFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const int l = left.row(), r = right.row();
    if (m_pResults == nullptr)
        return l < r;
    const SItemTexts& a = m_pResults->TextsAt(l);
    const SItemTexts& b = m_pResults->TextsAt(r);
    switch (m_order) {
    case ETileOrder::Found: break;
    // A date of 500 gives (false, 500), which sorts before the (true, 0) of an undated picture.
    case ETileOrder::Date: {
        // No date: after every dated picture.
        const auto key = [](const SItemTexts& t) { return std::make_tuple(t.date == 0, t.date); };
        if (key(a) != key(b))
            return key(a) < key(b);
        break;
    }
    case ETileOrder::Name:
        if (const int byName = CompareNames(a.name, b.name); byName != 0)
            return byName < 0;
        break;
    case ETileOrder::Size:
        if (a.size != b.size)
            return a.size < b.size;
        break;
    case ETileOrder::Place:
        if (a.place != b.place)
            return a.place < b.place;
        break;
    }
    // Equal keys fall back to the source row, so distinct rows never tie.
    return l < r;
}
