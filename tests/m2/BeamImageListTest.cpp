/*
 * Checks where a beam image list puts new entries, and how selecting and removing by id behave
 * when two entries share one.
 */
#include "m2/CBeamImageList.h"

#include <gtest/gtest.h>

namespace {

std::vector<double> keys(const CBeamImageList& list) {
    std::vector<double> out;
    for (const auto& e : list.entries()) {
        out.push_back(e.key);
    }
    return out;
}

} // namespace

TEST(BeamImageList, SortedWhileEveryEntryAsksForIt) {
    CBeamImageList list;
    list.Add({1, 30.0, true, "a"});
    list.Add({2, 10.0, true, "b"});
    list.Add({3, 20.0, true, "c"});
    list.Add({4, 20.0, true, "d"}); // before the equal key
    EXPECT_EQ(keys(list), (std::vector<double>{10, 20, 20, 30}));
    EXPECT_EQ(list.entries()[1].path, "d");

    // One entry that does not ask for sorting ends it for those after it: 5 goes last though it is
    // the smallest, and 1 follows it despite its true.
    list.Add({5, 5.0, false, "e"});
    list.Add({6, 1.0, true, "f"});
    EXPECT_EQ(keys(list), (std::vector<double>{10, 20, 20, 30, 5, 1}));
    EXPECT_FALSE(list.inSortedOrder());
    list.RemoveAll();
    EXPECT_TRUE(list.inSortedOrder());
    EXPECT_TRUE(list.empty());
}

TEST(BeamImageList, RemoveSelectAndRepeatedIds) {
    CBeamImageList list;
    list.Add({7, 1.0, false, "first"});
    list.Add({7, 2.0, false, "second"}); // the map keeps the first path
    list.Add({8, 3.0, false, "other"});
    list.Select(7);
    ASSERT_TRUE(list.hasCurrent());
    EXPECT_EQ(list.currentPath(), "first");
    list.Select(9);
    EXPECT_FALSE(list.hasCurrent());
    EXPECT_EQ(list.currentPath(), "");

    // Select(9) left nothing current, so without this the check after Remove would hold even if
    // Remove kept the selection.
    list.Select(7);
    list.Remove(7); // only its first list entry goes
    EXPECT_FALSE(list.hasCurrent());
    // ASSERT, since indexing an empty list below would be undefined.
    ASSERT_EQ(list.entries().size(), 2u);
    EXPECT_EQ(list.entries()[0].path, "second");
    list.Remove(42); // unknown: nothing
    EXPECT_EQ(list.entries().size(), 2u);
}
