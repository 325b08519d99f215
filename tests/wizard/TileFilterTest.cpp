// What the scan page's list shows and in which order: the filter by kind, state, dates, size
// and name, and the orders, over rows made here.
#include <gtest/gtest.h>

#include <deque>

#include "items/DirEntry.h"
#include "wizard/FolderFilter.h"
#include "wizard/ResultModel.h"

namespace {

// Feeds six fixed rows through a result model into a filter on top of it, then compares the names
// the filter shows, in order, with hand-worked lists. The fixture rebuilds items, model and filter
// for each test, so criteria or an order set in one test do not reach the next. Within a test the
// same filter is reused from case to case, and what it shows is read back through its own rows, so
// both filtering and sorting are covered.
struct STileRow {
    const char* name;
    EFileFamily family;
    // Bits that can be combined: IMG_9.JPG carries deleted and joined, so it is expected under
    // both of those states.
    uint32_t marks;
    uint64_t size;
    int64_t date;  // 0: none
    uint64_t place;
    bool writtenOver = false;
};

// In the order found.
const STileRow kRows[] = {
    {"IMG_10.JPG", EFileFamily::Photo, kMarkExisting, 3000000, 1700000300, 900},
    {"IMG_9.JPG", EFileFamily::Photo, kMarkDeleted | kMarkJoined, 2500000, 1700000100, 100},
    {"Cluster_5.CR2", EFileFamily::Raw, kMarkLost | kMarkDamaged, 20000000, 0, 500},
    {"MVI_0001.MP4", EFileFamily::Film, kMarkDeleted | kMarkCut, 80000000, 1700000200, 300},
    {"img_2.heic", EFileFamily::Photo, kMarkLost, 900000, 0, 700},
    {"IMG_0001.JPG", EFileFamily::Photo, kMarkDeleted, 0, 1600000000, UINT64_MAX, true},
};

class TileFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<CResultModel::SRow> rows;
        for (const STileRow& tile : kRows) {
            // The row keeps this item's address, so the container must not move its elements as it
            // grows. A deque's emplace_back leaves references valid, where a vector's could not.
            CFSFile& item = m_items.emplace_back();
            CResultModel::SRow row;
            row.item = &item;
            row.texts.name = QString::fromLatin1(tile.name);
            row.texts.family = tile.family;
            row.texts.marks = tile.marks;
            row.texts.size = tile.size;
            row.texts.date = tile.date;
            row.texts.place = tile.place;
            row.texts.writtenOver = tile.writtenOver;
            rows.push_back(std::move(row));
        }
        m_model.Append(std::move(rows));
        m_filter.setSourceModel(&m_model);
    }
    QStringList Shown() const
    {
        QStringList names;
        for (int row = 0; row < m_filter.rowCount(); ++row)
            names << m_filter.index(row, 0).data().toString();
        return names;
    }
    // Declared before the model and the filter, so it is destroyed after them and the rows'
    // pointers outlast their users.
    std::deque<CFSFile> m_items;
    CResultModel m_model;
    CFolderFilter m_filter;
};

TEST_F(TileFilterTest, ShowsWhatTheCriteriaAskFor)
{
    using EKind = STileCriteria::EKind;
    using EState = STileCriteria::EState;
    struct SCase {
        const char* what;
        STileCriteria criteria;
        QStringList shown;
    };
    // Starts from default criteria and changes only what the case names, so the other conditions
    // stay open.
    const auto with = [](auto set) {
        STileCriteria c;
        set(c);
        return c;
    };
    // Five of the six rows: IMG_0001.JPG is flagged as written over and stays out even with no
    // criteria set.
    const QStringList all = {"IMG_10.JPG", "IMG_9.JPG", "Cluster_5.CR2", "MVI_0001.MP4", "img_2.heic"};
    // The size limit is inclusive: minBytes of 2500000 keeps IMG_9.JPG, which is exactly that
    // size, and drops img_2.heic at 900000.
    for (const SCase& c : {
             SCase{"everything but the entry written over", {}, all},
             SCase{"photos", with([](STileCriteria& c) { c.kind = EKind::Photos; }), {"IMG_10.JPG", "IMG_9.JPG", "img_2.heic"}},
             SCase{"RAW", with([](STileCriteria& c) { c.kind = EKind::Raw; }), {"Cluster_5.CR2"}},
             SCase{"films", with([](STileCriteria& c) { c.kind = EKind::Films; }), {"MVI_0001.MP4"}},
             SCase{"deleted", with([](STileCriteria& c) { c.state = EState::Deleted; }), {"IMG_9.JPG", "MVI_0001.MP4"}},
             SCase{"lost", with([](STileCriteria& c) { c.state = EState::Lost; }), {"Cluster_5.CR2", "img_2.heic"}},
             SCase{"put together", with([](STileCriteria& c) { c.state = EState::Joined; }), {"IMG_9.JPG"}},
             SCase{"damaged", with([](STileCriteria& c) { c.state = EState::Damaged; }), {"Cluster_5.CR2"}},
             SCase{"cut", with([](STileCriteria& c) { c.state = EState::Cut; }), {"MVI_0001.MP4"}},
             SCase{"dated, both ends in: the undated leave",
                   with([](STileCriteria& c) {
                       // Both bounds equal a row's date: IMG_9.JPG sits on the first and
                       // MVI_0001.MP4 on the second. IMG_10.JPG is 100 past the end.
                       c.from = 1700000100;
                       c.to = 1700000200;
                   }),
                   {"IMG_9.JPG", "MVI_0001.MP4"}},
             SCase{"dated from a day on", with([](STileCriteria& c) { c.from = 1700000250; }), {"IMG_10.JPG"}},
             SCase{"at least 2.5 MB", with([](STileCriteria& c) { c.minBytes = 2500000; }),
                   {"IMG_10.JPG", "IMG_9.JPG", "Cluster_5.CR2", "MVI_0001.MP4"}},
             SCase{"a part of the name, in any case", with([](STileCriteria& c) { c.nameContains = "img_"; }),
                   {"IMG_10.JPG", "IMG_9.JPG", "img_2.heic"}},
             SCase{"all of them at once",
                   with([](STileCriteria& c) {
                       // The conditions must all hold: Photos drops the RAW and the film, Deleted
                       // then drops IMG_10.JPG and img_2.heic, and IMG_9.JPG passes the size and
                       // name tests.
                       c.kind = EKind::Photos;
                       c.state = EState::Deleted;
                       c.minBytes = 1000000;
                       c.nameContains = "9";
                   }),
                   {"IMG_9.JPG"}},
         }) {
        SCOPED_TRACE(c.what);
        m_filter.SetCriteria(c.criteria);
        EXPECT_EQ(Shown(), c.shown);
    }
}

TEST_F(TileFilterTest, EntriesWrittenOverAreShownApartAndNarrowedByNameOnly)
{
    m_filter.ShowWrittenOver();
    EXPECT_EQ(Shown(), QStringList{"IMG_0001.JPG"});
    STileCriteria c;
    // The row is marked deleted and has size 0, so it would fail both this state and the minimum
    // below if either were applied.
    c.state = STileCriteria::EState::Existing;  // no state of a picture to go by
    c.minBytes = 1000;
    m_filter.SetCriteria(c);
    EXPECT_EQ(Shown(), QStringList{"IMG_0001.JPG"});
    // The film's name does contain this, but it is not written over, so the list must be empty.
    c.nameContains = "MVI";
    m_filter.SetCriteria(c);
    EXPECT_TRUE(Shown().isEmpty());
}

TEST_F(TileFilterTest, SortsByEachOrderAndKeepsTheOrderFoundForTies)
{
    struct SCase {
        ETileOrder order;
        QStringList shown;
    };
    // Undated rows come last by date, Cluster_5.CR2 before img_2.heic as found. By name, case is
    // ignored and numbers compare by value, so 9 precedes 10.
    for (const SCase& c : {
             SCase{ETileOrder::Date, {"IMG_9.JPG", "MVI_0001.MP4", "IMG_10.JPG", "Cluster_5.CR2", "img_2.heic"}},
             SCase{ETileOrder::Name, {"Cluster_5.CR2", "img_2.heic", "IMG_9.JPG", "IMG_10.JPG", "MVI_0001.MP4"}},
             SCase{ETileOrder::Size, {"img_2.heic", "IMG_9.JPG", "IMG_10.JPG", "Cluster_5.CR2", "MVI_0001.MP4"}},
             SCase{ETileOrder::Place, {"IMG_9.JPG", "MVI_0001.MP4", "Cluster_5.CR2", "img_2.heic", "IMG_10.JPG"}},
             SCase{ETileOrder::Found, {"IMG_10.JPG", "IMG_9.JPG", "Cluster_5.CR2", "MVI_0001.MP4", "img_2.heic"}},
         }) {
        SCOPED_TRACE(int(c.order));
        m_filter.SetOrder(c.order);
        EXPECT_EQ(Shown(), c.shown);
    }
}

// Rows found later take their place in the order chosen as they arrive.
TEST_F(TileFilterTest, RowsArrivingLaterTakeTheirPlaceInTheOrderChosen)
{
    // Set before the row is appended and not again, so the filter itself must place 2700000
    // between 2500000 and 3000000.
    m_filter.SetOrder(ETileOrder::Size);
    CFSFile late;
    CResultModel::SRow row;
    row.item = &late;
    row.texts.name = QStringLiteral("LATE.JPG");
    row.texts.family = EFileFamily::Photo;
    row.texts.size = 2700000;
    std::vector<CResultModel::SRow> rows;
    rows.push_back(std::move(row));
    m_model.Append(std::move(rows));
    EXPECT_EQ(Shown(), (QStringList{"img_2.heic", "IMG_9.JPG", "LATE.JPG", "IMG_10.JPG", "Cluster_5.CR2", "MVI_0001.MP4"}));
}

}  // namespace
