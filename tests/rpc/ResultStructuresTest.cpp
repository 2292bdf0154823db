// Result structures of the service: defaults, copies, the bytes their writers produce, what their
// readers accept and skip, and their printed form.
#include "rpc/OrvRpc_types.h"
#include "tests/support/thriftwire/ThriftWire.h"

#include <thrift/protocol/TProtocolException.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace OrvRpc;
using thriftwire::FromHex;
using thriftwire::MemoryWire;
using thriftwire::ToHex;
using thriftwire::WireBuilder;

namespace {

// Runs the value's writer into memory and returns the bytes as hex. When count is given, it
// receives the count write reported.
template <class T>
std::string Written(const T& value, uint32_t* count = nullptr) {
    MemoryWire wire;
    const uint32_t n = value.write(wire.Out().get());
    if (count) *count = n;
    return ToHex(wire.Take());
}

template <class T>
uint32_t ReadInto(T& value, const thriftwire::Bytes& bytes) {
    MemoryWire wire;
    wire.Feed(bytes);
    // The count is returned so tests can compare it with the input size.
    const uint32_t n = value.read(wire.In().get());
    EXPECT_EQ(0u, wire.Unread());
    return n;
}

// Collects the value's printTo output as a string.
template <class T>
std::string Printed(const T& value) {
    std::ostringstream out;
    value.printTo(out);
    return out.str();
}

}  // namespace

TEST(ResultStructures, NewStructuresStartAtZeroWithEveryFlagClear) {
    StParaGetProps props;
    EXPECT_EQ(0, props.ret + props.id + props.access + props.actType + props.storeType);
    EXPECT_EQ("", props.name + props.defaltVal + props.minVal + props.maxVal + props.value);
    const auto& f = props.__isset;
    EXPECT_FALSE(f.ret || f.id || f.access || f.actType || f.storeType || f.name || f.defaltVal || f.minVal ||
                 f.maxVal || f.value);

    StDecoderMstGetData decoder;
    EXPECT_EQ(0, decoder.t);
    StProgGetProgMap map;
    EXPECT_TRUE(map.data.empty());
}

// Unlike the method result holders, a structure's writer ignores its flags and always writes every
// field.
TEST(ResultStructures, WriterWritesEveryFieldInIdOrderWhateverItsFlag) {
    uint32_t count = 0;
    // Two i32 fields of 7 bytes each plus the stop byte make 15.
    EXPECT_EQ("08 00 01 00 00 00 00 08 00 02 00 00 00 00 00", Written(StAlarmGetNum(), &count));
    EXPECT_EQ(15u, count);
    EXPECT_EQ("08 00 01 00 00 00 00 08 00 02 00 00 00 00 0b 00 03 00 00 00 00 00", Written(StAlarmGetData()));

    StWriteResult writeResult;  // `ret` is field 3 here, written last
    writeResult.__set_key("abc");
    // Field 1 is the string "abc", with a 4-byte length of 3 before it.
    EXPECT_EQ("0b 00 01 00 00 00 03 61 62 63 08 00 02 00 00 00 00 08 00 03 00 00 00 00 00", Written(writeResult));

    StDecoderMstGetData decoder;  // `t` goes as a 16-bit field between `s` and `row`
    // Field 4 carries wire type 06 (i16) and two value bytes, between two string fields.
    EXPECT_EQ("08 00 01 00 00 00 00 0b 00 02 00 00 00 00 0b 00 03 00 00 00 00 06 00 04 00 00 "
              "08 00 05 00 00 00 00 0b 00 06 00 00 00 00 00",
              Written(decoder));

    StAlarmGetNum set;
    // __set_ret changes the value, but the next check shows the flag staying clear; only the
    // written bytes show the 5.
    set.__set_ret(5);
    EXPECT_FALSE(set.__isset.ret);
    EXPECT_EQ("08 00 01 00 00 00 05 08 00 02 00 00 00 00 00", Written(set));
}

TEST(ResultStructures, MapIsWrittenInAscendingKeyOrder) {
    StProgGetProgMap one;
    one.data[1] = "a";
    // Map field 1 is written as key type 08, value type 0b, count 1, then key 1 and the string "a"
    // of length 1. Field 2, the zero ret, and the stop byte follow.
    const std::string expected = "0d 00 01 08 0b 00 00 00 01 00 00 00 01 00 00 00 01 61 08 00 02 00 00 00 00 00";
    EXPECT_EQ(expected, Written(one));

    StProgGetProgMap two;
    two.data[2] = "b";
    // Key 2 was inserted first, yet key 1 is written first.
    two.data[1] = "a";
    EXPECT_EQ("0d 00 01 08 0b 00 00 00 02 00 00 00 01 00 00 00 01 61 00 00 00 02 00 00 00 01 62 "
              "08 00 02 00 00 00 00 00",
              Written(two));
}

TEST(ResultStructures, ReaderTakesKnownFieldsAndSkipsTheRest) {
    struct Case {
        const char* what;
        thriftwire::Bytes input;
        int32_t ret, num;
        bool retSet, numSet;
    };
    const Case cases[] = {
        {"stop byte alone", FromHex("00"), 7, 8, false, false},
        {"unknown id 7 skipped", WireBuilder().Field(8, 7).I32(1).Stop().bytes(), 7, 8, false, false},
        {"known id with another type skipped", WireBuilder().Field(11, 1).String("xy").Stop().bytes(), 7, 8, false,
         false},
        {"field twice: the later value", WireBuilder().Field(8, 2).I32(3).Field(8, 2).I32(4).Stop().bytes(), 7, 4,
         false, true},
        {"descending ids", WireBuilder().Field(8, 2).I32(2).Field(8, 1).I32(1).Stop().bytes(), 1, 2, true, true},
    };
    for (const Case& c : cases) {
        StAlarmGetNum value;
        value.ret = 7;  // what is absent from the input keeps its value
        value.num = 8;
        const uint32_t n = ReadInto(value, c.input);
        // In every case the reader counts the whole input, skipped fields included.
        EXPECT_EQ(c.input.size(), n) << c.what;
        EXPECT_EQ(c.ret, value.ret) << c.what;
        EXPECT_EQ(c.num, value.num) << c.what;
        EXPECT_EQ(c.retSet, value.__isset.ret) << c.what;
        EXPECT_EQ(c.numSet, value.__isset.num) << c.what;
    }
}

TEST(ResultStructures, MapReaderReplacesEntriesAndIgnoresAnnouncedTypes) {
    StProgGetProgMap value;
    value.data[9] = "old";
    // Two entries for key 1, announced with key and value type codes other than i32 and string.
    const auto input = WireBuilder()
                           .Field(13, 1)
                           .Byte(6)
                           .Byte(8)
                           .I32(2)
                           .I32(1)
                           .String("a")
                           .I32(1)
                           .String("b")
                           .Stop()
                           .bytes();
    ReadInto(value, input);
    // The old entry 9 is gone, and both entries for key 1 collapse into one that keeps the later
    // "b".
    ASSERT_EQ(1u, value.data.size());
    EXPECT_EQ("b", value.data.at(1));
    EXPECT_TRUE(value.__isset.data);
    EXPECT_FALSE(value.__isset.ret);
}

TEST(ResultStructures, CopiesKeepZeroBytesAndFlags) {
    StAlarmGetData read;
    // The string has a zero byte inside it and a length of 3, and the copy keeps all three bytes.
    ReadInto(read, WireBuilder().Field(11, 3).String(std::string("A\0B", 3)).Stop().bytes());
    const StAlarmGetData copy(read);
    EXPECT_EQ(std::string("A\0B", 3), copy.alarmText);
    EXPECT_TRUE(copy.__isset.alarmText);
    EXPECT_FALSE(copy.__isset.ret);

    StAlarmGetData assigned;
    assigned.__set_alarmNo(4);
    assigned = read;
    // Assignment replaces every field with the source's, so the 4 set earlier goes back to 0.
    EXPECT_EQ(0, assigned.alarmNo);
    EXPECT_TRUE(assigned.__isset.alarmText);
    // Assigning the object to itself keeps its string intact.
    assigned = *&assigned;
    EXPECT_EQ(std::string("A\0B", 3), assigned.alarmText);

    StAlarmGetData other;
    other.__set_alarmNo(9);
    // swap exchanges the flags as well as the values.
    swap(assigned, other);
    EXPECT_EQ(9, assigned.alarmNo);
    EXPECT_FALSE(assigned.__isset.alarmText);
    EXPECT_TRUE(other.__isset.alarmText);
}

TEST(ResultStructures, PrintedFormNamesEveryFieldAndKeepsBytesAsStored) {
    EXPECT_EQ("StAlarmGetData(ret=0, alarmNo=0, alarmText=)", Printed(StAlarmGetData()));
    EXPECT_EQ("StProgGetProgMap(data={}, ret=0)", Printed(StProgGetProgMap()));

    StProgGetProgMap map;
    map.data[2] = "b";
    map.data[1] = "a";
    // Entries print in ascending key order, whatever order they were inserted in.
    EXPECT_EQ("StProgGetProgMap(data={1: a, 2: b}, ret=0)", Printed(map));

    StSysToolNum tools;
    tools.__set_toolStartNo(1);
    tools.__set_toolNum(24);
    EXPECT_EQ("StSysToolNum(toolStartNo=1, toolNum=24, ret=0)", Printed(tools));

    StDecoderMstGetData decoder;
    decoder.__set_t(-1);
    // The 16-bit t prints as a signed number with a field on each side.
    EXPECT_NE(std::string::npos, Printed(decoder).find(", t=-1, "));

    StAlarmGetData text;
    text.__set_alarmText(std::string("A\0B", 3));
    // sizeof - 1 keeps the embedded zero byte and drops only the array's terminator, so the
    // expected text is the full stored string.
    const char expected[] = "StAlarmGetData(ret=0, alarmNo=0, alarmText=A\0B)";
    EXPECT_EQ(std::string(expected, sizeof expected - 1), Printed(text));
}
