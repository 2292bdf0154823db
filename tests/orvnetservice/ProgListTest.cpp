/*
 * Tests ProgList, which assembles the controller's program table from pages and publishes it as an
 * id-to-name map when the table ends. The table request goes out once until Refresh makes it due
 * again. IsTableModified turns true only when a finished table holds an id the previous one
 * lacked. Malformed pages are dropped whole, a first page starts a new table, and the table being
 * received never grows past MAX_PROGS.
 */
#include "orvnetservice/ProgList.h"

#include "orvnetservice/ResultCodes.h"
#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/CacheAnswers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const MachineAddress kAddr{"127.0.10.3", 6012};

std::vector<frames::ProgEntry> Entries(int32_t firstId, int32_t n) {
    std::vector<frames::ProgEntry> entries;
    for (int32_t i = 0; i < n; ++i)
        entries.push_back({firstId + i, "O" + std::to_string(firstId + i)});
    return entries;
}

ProgList::ProgMap Map(const std::vector<frames::ProgEntry>& entries) {
    ProgList::ProgMap map;
    // emplace keeps the first name given for a repeated id.
    for (const auto& e : entries)
        map.emplace(e.id, e.name);
    return map;
}

class ProgListTest : public ::testing::Test {
protected:
    void SetUp() override { fakenet::Reset(); }

    void Publish(const frames::Frame& f) { progs.Publish(f.data(), f.size()); }

    // A whole table in one page.
    void Table(const std::vector<frames::ProgEntry>& entries) {
        Publish(frames::ProgPage(0, static_cast<int32_t>(entries.size()), entries));
    }

    ProgList::ProgMap Published() {
        ProgList::ProgMap map;
        EXPECT_EQ(ORV_OK, progs.GetProgMap(map));
        return map;
    }

    ProgList progs{kAddr};
};

TEST_F(ProgListTest, TableIsRequestedWhenDue) {
    progs.Request();
    progs.Request();
    EXPECT_EQ(1u, fakenet::Sent(kAddr.ip, kAddr.port).size());
    // Refresh makes the next Request send again, but only once.
    progs.Refresh();
    progs.Request();
    progs.Request();
    const auto sent = fakenet::Sent(kAddr.ip, kAddr.port);
    ASSERT_EQ(2u, sent.size());
    // The repeated request is code 52 in a 16-byte frame.
    EXPECT_EQ(frames::Request(52, 16), sent[1].bytes);
}

TEST_F(ProgListTest, LastPagePublishesTheTable) {
    Table({{1, "OLD"}});
    const auto all = Entries(100, 120);
    const std::vector<frames::ProgEntry> pages[] = {
        {all.begin(), all.begin() + 50}, {all.begin() + 50, all.begin() + 100}, {all.begin() + 100, all.end()}};

    Publish(frames::ProgPage(0, 120, pages[0]));
    Publish(frames::ProgPage(50, 120, pages[1]));
    // After two of the three pages, the previous table is still the published one.
    EXPECT_EQ(Map({{1, "OLD"}}), Published());
    Publish(frames::ProgPage(100, 120, pages[2]));
    EXPECT_EQ(Map(all), Published());

    std::string name = "untouched";
    // Id 1 belonged only to the replaced table, so the lookup fails and leaves name untouched.
    EXPECT_EQ(ORV_ERR_NO_PROG, progs.GetProgById(1, name));
    EXPECT_EQ("untouched", name);
    EXPECT_EQ(ORV_OK, progs.GetProgById(219, name));
    EXPECT_EQ("O219", name);
}

TEST_F(ProgListTest, OnlyANewIdInALaterTableMarksItModified) {
    struct Step {
        const char* what;
        std::vector<frames::ProgEntry> table;
        bool modified;
    };
    // Renaming or removing ids does not set the flag. Bringing back id 3 after it was removed
    // does, because it is new compared with the table before.
    const Step steps[] = {
        {"first table", {{1, "A"}, {2, "B"}}, false},
        {"same table", {{1, "A"}, {2, "B"}}, false},
        {"new id", {{1, "A"}, {2, "B"}, {3, "C"}}, true},
        {"renamed", {{1, "X"}, {2, "B"}, {3, "C"}}, false},
        {"removed", {{1, "X"}}, false},
        {"removed id back", {{1, "X"}, {3, "C"}}, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        Table(s.table);
        EXPECT_EQ(s.modified, progs.IsTableModified());
        EXPECT_EQ(Map(s.table), Published());
        // Clearing the flag after each step lets each step be judged only against the table before
        // it.
        progs.SetTableModified(false);
    }
}

TEST_F(ProgListTest, EmptyPageLengthEndsTheTableWithoutEntries) {
    const auto all = Entries(1, 55);
    Publish(frames::ProgPage(0, 55, {all.begin(), all.begin() + 50}));
    // Five entries in the bytes, but a frame of this length carries none.
    Publish(frames::ProgPage(50, 55, {all.begin() + 50, all.end()}).Resize(6428));
    EXPECT_EQ(Map({all.begin(), all.begin() + 50}), Published());

    // A zero-entry page at start 0 publishes an empty table.
    Publish(frames::ProgPage(0, 0, {}).Resize(6428));
    EXPECT_EQ(ProgList::ProgMap{}, Published());
}

TEST_F(ProgListTest, NamesEndAtTheirFirstZeroByteOrFillThePlace) {
    const std::string full(256, 'N');
    // A 256-byte name with no zero byte is kept whole. The second entry for id 2 is ignored, so
    // "SHORT" stays.
    Table({{1, full}, {2, "SHORT"}, {2, "SECOND"}});
    EXPECT_EQ(Map({{1, full}, {2, "SHORT"}}), Published());
}

TEST_F(ProgListTest, BadPagesAreDroppedWhole) {
    const auto entries = Entries(1, 3);
    struct Case {
        const char* what;
        frames::Frame frame;
    };
    const Case cases[] = {
        {"end below 0", frames::ProgPage(-3, -1, {entries.begin(), entries.begin() + 2})},
        {"end above 5000", frames::ProgPage(4999, 5001, {entries.begin(), entries.begin() + 2})},
        {"page shorter than its entries", frames::ProgPage(0, 3, {entries.begin(), entries.begin() + 2})},
        {"last entry cut", frames::ProgPage(0, 3, entries).Resize(24 + 3 * 260 - 1)},
        {"shorter than its header", frames::ProgPage(0, 0, {}).Resize(23)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgList fresh{kAddr};
        // A one-entry table with id 99 is published first, so a dropped page leaves it in place.
        const frames::Frame before = frames::ProgPage(0, 1, {{99, "KEEP"}});
        fresh.Publish(before.data(), before.size());
        fresh.Publish(c.frame.data(), c.frame.size());
        // Every page here would have ended the table, replacing the one before.
        ProgList::ProgMap map;
        fresh.GetProgMap(map);
        EXPECT_EQ(Map({{99, "KEEP"}}), map);
    }

    // A page ending exactly at 5000 is accepted and publishes its two entries.
    Publish(frames::ProgPage(4998, 5000, {entries.begin(), entries.begin() + 2}));
    EXPECT_EQ(Map({entries.begin(), entries.begin() + 2}), Published());
}

TEST_F(ProgListTest, FirstPageStartsANewTable) {
    // A scan interrupted after its first page, then a complete scan of two programs: the programs of
    // the interrupted scan were deleted meanwhile and must not come back.
    Publish(frames::ProgPage(0, 60, Entries(100, 50)));
    Table(Entries(1, 2));
    EXPECT_EQ(Map(Entries(1, 2)), Published());
    EXPECT_FALSE(progs.IsTableModified());
}

TEST_F(ProgListTest, TableBeingReceivedIsBounded) {
    // Pages that keep repeating other ids never grow the table past the controller's limit.
    for (int32_t page = 0; page < 110; ++page)
        Publish(frames::ProgPage(1 + page, 5000, Entries(page * 50, 50)));
    Publish(frames::ProgPage(4990, 5000, Entries(900000, 10)));
    EXPECT_EQ(static_cast<size_t>(ProgList::MAX_PROGS), Published().size());
}

}  // namespace
