/*
 * Checks WriteEventList as a first-in, first-out queue of text and result pairs. Pop hands back
 * the oldest pair and answers 0, or, once the queue is empty, answers -1 and leaves its outputs as
 * they were. Pushing beyond 1000 records drops the oldest.
 */
#include "orvnetservice/WriteEventList.h"

#include <gtest/gtest.h>

#include <string>

TEST(WriteEventList, PopsOldestFirstAndAnswersMinusOneWhenEmpty) {
    WriteEventList list;
    list.Push("first\n", 0);
    list.Push("second\n", -3);
    std::string json;
    int32_t result = 99;
    ASSERT_EQ(list.Pop(json, result), 0);
    EXPECT_EQ(json, "first\n");
    EXPECT_EQ(result, 0);
    ASSERT_EQ(list.Pop(json, result), 0);
    EXPECT_EQ(json, "second\n");
    EXPECT_EQ(result, -3);
    json = "untouched";
    result = 7;
    EXPECT_EQ(list.Pop(json, result), -1);
    EXPECT_EQ(json, "untouched");
    EXPECT_EQ(result, 7);
}

TEST(WriteEventList, KeepsTheNewestThousandRecords) {
    WriteEventList list;
    // After 1001 pushes record 0 has been dropped, so record 1 comes out first and 999 more
    // follow.
    for (int i = 0; i <= 1000; ++i) list.Push("record " + std::to_string(i), i);
    std::string json;
    int32_t result = 0;
    ASSERT_EQ(list.Pop(json, result), 0);
    EXPECT_EQ(json, "record 1");
    EXPECT_EQ(result, 1);
    int remaining = 0;
    while (list.Pop(json, result) == 0) ++remaining;
    EXPECT_EQ(remaining, 999);
    EXPECT_EQ(json, "record 1000");
}
