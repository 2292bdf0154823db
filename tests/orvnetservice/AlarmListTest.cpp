/*
 * Drives AlarmList through PublishAlarm with alarm upload frames and reads the result back through
 * GetAlarmNum and GetAlarmData, with fakenet capturing the library's log lines. Each upload
 * replaces the whole list in frame order. A frame length that does not match the fixed 20 bytes
 * plus 68 per item is logged with the length-check text, and the upload is still applied as far as
 * whole items arrived. A frame shorter than the fixed part is logged and dropped, and the previous
 * list is kept.
 */
#include "orvnetservice/AlarmList.h"
#include "orvnetservice/MachineEvents.h"

#include "tests/support/fakenet/FakeNet.h"
#include "tests/support/frames/Uploads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Text of the log line written when an upload's length does not match its item count.
const char kLengthCheck[] =
    "msgLen == sizeof(SNetMsgAlarmUpload) + msg->alarmNum * (sizeof(Bit32) + ALARM_DATA_LEN) assert failed!";

class AlarmListTest : public ::testing::Test {
protected:
    // Clears the fake network's captured logs so that each test checks only its own lines.
    void SetUp() override { fakenet::Reset(); }

    void Upload(const frames::Frame& f) { PublishAlarm(alarms, f.data(), f.bytes().size()); }

    // The list as (number, text) pairs.
    std::vector<std::pair<long, std::string>> List() {
        std::vector<std::pair<long, std::string>> out;
        // Every index below GetAlarmNum must succeed, so a nonzero answer fails the test as well
        // as ending the pair list.
        for (int i = 0; i < alarms.GetAlarmNum(); ++i) {
            long no = 0;
            std::string text;
            EXPECT_EQ(alarms.GetAlarmData(i, no, text), 0);
            out.emplace_back(no, text);
        }
        return out;
    }

    AlarmList alarms;
};

using Items = std::vector<std::pair<long, std::string>>;

}  // namespace

TEST_F(AlarmListTest, EachUploadReplacesTheWholeListInFrameOrder) {
    Upload(frames::AlarmUpload(3, {{1001, "spindle"}, {-7, "axis X"}, {2002, ""}}));
    EXPECT_EQ(List(), (Items{{1001, "spindle"}, {-7, "axis X"}, {2002, ""}}));
    Upload(frames::AlarmUpload(1, {{5, "door"}}));
    EXPECT_EQ(List(), (Items{{5, "door"}}));
    EXPECT_FALSE(fakenet::HasLog("assert failed"));
}

TEST_F(AlarmListTest, UploadOfNoItemsEmptiesTheList) {
    Upload(frames::AlarmUpload(1, {{5, "door"}}));
    Upload(frames::AlarmUpload(0, {}));
    EXPECT_EQ(alarms.GetAlarmNum(), 0);
    long no = 42;
    std::string text = "kept";
    // An index outside the list answers -1 and leaves both outputs untouched.
    EXPECT_EQ(alarms.GetAlarmData(0, no, text), -1);
    EXPECT_EQ(no, 42);
    EXPECT_EQ(text, "kept");
}

TEST_F(AlarmListTest, IndexOutsideTheListAnswersMinusOne) {
    Upload(frames::AlarmUpload(2, {{1, "a"}, {2, "b"}}));
    long no = 0;
    std::string text;
    for (int index : {-1, 2, 1000})
        EXPECT_EQ(alarms.GetAlarmData(index, no, text), -1) << index;
}

// A text that fills all 64 bytes with no terminator still comes back as all 64 characters.
TEST_F(AlarmListTest, TextFillingAllSixtyFourBytesIsReadWhole) {
    const std::string full(64, 'Q');
    frames::Frame f = frames::AlarmUpload(1, {{9, full}});
    Upload(f);
    EXPECT_EQ(List(), (Items{{9, full}}));
}

TEST_F(AlarmListTest, LongerUploadIsReportedAndAppliedWhole) {
    frames::Frame f = frames::AlarmUpload(1, {{7, "overheat"}});
    // The expected length is 20 fixed bytes plus 68 per item, 88 for one item, so 12 extra bytes
    // trip the check; the one item is still applied.
    f.Resize(100);  // 88 expected
    Upload(f);
    ASSERT_EQ(fakenet::Logs().size(), 1u);
    EXPECT_EQ(fakenet::Logs()[0].level, 0);
    EXPECT_NE(fakenet::Logs()[0].text.find(kLengthCheck), std::string::npos);
    EXPECT_EQ(List(), (Items{{7, "overheat"}}));
}

TEST_F(AlarmListTest, ShortUploadIsReportedAndKeepsOnlyTheItemsThatArrivedWhole) {
    frames::Frame f = frames::AlarmUpload(3, {{1, "one"}, {2, "two"}, {3, "three"}});
    // 223 bytes hold two whole 68-byte items and 67 bytes of the third, so only two items are
    // kept.
    f.Resize(20 + 68 * 2 + 67);  // the third item lacks its last byte
    Upload(f);
    EXPECT_TRUE(fakenet::HasLog(kLengthCheck));
    EXPECT_EQ(List(), (Items{{1, "one"}, {2, "two"}}));

    // A count no frame could hold.
    Upload(frames::AlarmUpload(0xFFFFFFFFu, {{4, "four"}}));
    EXPECT_EQ(List(), (Items{{4, "four"}}));
}

TEST_F(AlarmListTest, UploadShorterThanItsFixedPartIsReportedAndDropped) {
    Upload(frames::AlarmUpload(1, {{5, "door"}}));
    // Every length below the 20-byte fixed part is logged and leaves the list that was there
    // before.
    for (size_t len : {0, 10, 16, 19}) {
        fakenet::ClearLogs();
        frames::Frame f = frames::AlarmUpload(0, {});
        f.Resize(len);
        Upload(f);
        EXPECT_TRUE(fakenet::HasLog(kLengthCheck)) << len;
        EXPECT_EQ(List(), (Items{{5, "door"}})) << len;
    }
}
