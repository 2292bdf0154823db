// Per-method argument and result holders: the bytes their writers produce, what their readers
// take and skip, and the limits that still apply while a field is skipped.
#include "rpc/OrvRpcService.h"
#include "tests/support/thriftwire/ThriftWire.h"

#include <thrift/protocol/TProtocolException.h>

#include <gtest/gtest.h>

#include <string>

using namespace OrvRpc;
using apache::thrift::protocol::TProtocolException;
using thriftwire::Bytes;
using thriftwire::FromHex;
using thriftwire::MemoryWire;
using thriftwire::ToHex;
using thriftwire::WireBuilder;

namespace {

// Thrift wire type codes used in field headers.
constexpr uint8_t kBool = 2, kByte = 3, kI16 = 6, kI32 = 8, kString = 11, kStruct = 12, kList = 15;

// Runs the holder's writer into memory and returns the bytes as hex. When count is given, it
// receives the byte count that write reported.
template <class T>
std::string Written(const T& holder, uint32_t* count = nullptr) {
    MemoryWire wire;
    const uint32_t n = holder.write(wire.Out().get());
    if (count) *count = n;
    return ToHex(wire.Take());
}

// Reads the bytes into the holder and checks that exactly they were consumed.
template <class T>
uint32_t ReadAll(T& holder, const Bytes& bytes) {
    MemoryWire wire;
    wire.Feed(bytes);
    // The returned count lets tests compare it with the input size; a reader that skips must still
    // count what it skipped.
    const uint32_t n = holder.read(wire.In().get());
    EXPECT_EQ(0u, wire.Unread());
    return n;
}

template <class T>
T ReadArgs(const Bytes& bytes) {
    T args;
    ReadAll(args, bytes);
    return args;
}

// A struct field of the given id holding `depth` structures nested in each other.
Bytes NestedStructField(int16_t id, int depth) {
    WireBuilder b;
    b.Field(kStruct, id);
    for (int i = 1; i < depth; ++i) b.Field(kStruct, 1);
    for (int i = 0; i < depth; ++i) b.Stop();
    return b.bytes();
}

}  // namespace

TEST(ArgumentHolders, WriteEveryArgumentInIdOrderAndReadBackWithFlags) {
    OrvRpcService_AlarmGetData_args args;
    args.index = 5;
    args.machineNo = 3;
    uint32_t count = 0;
    // Field 1 as i32 = 5 (3-byte header + 4 bytes), field 2 as i16 = 3 (3 + 2), then the stop
    // byte: 13 bytes, the count write reports.
    EXPECT_EQ("08 00 01 00 00 00 05 06 00 02 00 03 00", Written(args, &count));
    EXPECT_EQ(13u, count);

    const int32_t index = 5;
    const int16_t machineNo = 3;
    // The pargs holder points at the caller's values instead of owning copies, yet writes the same
    // bytes.
    OrvRpcService_AlarmGetData_pargs pargs;
    pargs.index = &index;
    pargs.machineNo = &machineNo;
    EXPECT_EQ(Written(args), Written(pargs));

    const auto back = ReadArgs<OrvRpcService_AlarmGetData_args>(FromHex(Written(args)));
    EXPECT_EQ(5, back.index);
    EXPECT_EQ(3, back.machineNo);
    // The reader sets a field's flag only for fields it actually read.
    EXPECT_TRUE(back.__isset.index && back.__isset.machineNo);

    // A holder with no arguments writes only its stop byte.
    EXPECT_EQ("00", Written(OrvRpcService_ping_args(), &count));
    EXPECT_EQ(1u, count);
    EXPECT_EQ("00", Written(OrvRpcService_FunctionEnd_pargs()));
}

TEST(ArgumentHolders, ArgumentsThatDidNotArriveKeepTheirDefaults) {
    OrvRpcService_RandomRow_args args;
    // A lone stop byte is consumed and counted, and nothing else changes.
    EXPECT_EQ(1u, ReadAll(args, FromHex("00")));
    EXPECT_EQ(0, args.ch + args.line + args.flag + args.machineNo);
    EXPECT_EQ("", args.mst + args.clientName);
    EXPECT_FALSE(args.bNthLine);
    const auto& f = args.__isset;
    EXPECT_FALSE(f.ch || f.line || f.flag || f.mst || f.bNthLine || f.machineNo || f.clientName);
}

// A known id arriving with an unexpected wire type is skipped whole. The later field 1 is still
// read, which shows the skip consumed exactly the i32.
TEST(ArgumentHolders, FieldOfAnotherTypeIsSkippedAndTheArgumentKeepsItsDefault) {
    // machineNo sent as i32, as a client with another idea of the type would.
    auto alarm = ReadArgs<OrvRpcService_AlarmGetData_args>(
        WireBuilder().Field(kI32, 2).I32(3).Field(kI32, 1).I32(5).Stop().bytes());
    EXPECT_EQ(5, alarm.index);
    EXPECT_EQ(0, alarm.machineNo);
    EXPECT_FALSE(alarm.__isset.machineNo);

    // index is i16 in MCodeSetGroup, i32 elsewhere.
    auto group = ReadArgs<OrvRpcService_MCodeSetGroup_args>(WireBuilder().Field(kI32, 1).I32(7).Stop().bytes());
    EXPECT_EQ(0, group.index);
    EXPECT_FALSE(group.__isset.index);

    // bit is i16 in VarSetBit, i32 in RegSetBit.
    const Bytes bitAsI32_4 = WireBuilder().Field(kI32, 4).I32(9).Stop().bytes();
    EXPECT_FALSE(ReadArgs<OrvRpcService_VarSetBit_args>(bitAsI32_4).__isset.bit);
    const auto regBit = ReadArgs<OrvRpcService_RegSetBit_args>(WireBuilder().Field(kI32, 3).I32(9).Stop().bytes());
    EXPECT_EQ(9, regBit.bit);

    // stat is a bool in SamplSetStat.
    EXPECT_FALSE(ReadArgs<OrvRpcService_SamplSetStat_args>(WireBuilder().Field(kI32, 1).I32(1).Stop().bytes())
                     .__isset.stat);
    EXPECT_TRUE(ReadArgs<OrvRpcService_SamplSetStat_args>(WireBuilder().Field(kBool, 1).Byte(1).Stop().bytes()).stat);

    // propType is a byte.
    EXPECT_FALSE(ReadArgs<OrvRpcService_ParamanGetParaProp_args>(WireBuilder().Field(kI32, 2).I32(1).Stop().bytes())
                     .__isset.propType);
    EXPECT_FALSE(ReadArgs<OrvRpcService_ParamanGetParaProp_args>(WireBuilder().Field(kI16, 2).I16(1).Stop().bytes())
                     .__isset.propType);
    // 0xfe arrives as a signed byte, so propType reads back as -2.
    EXPECT_EQ(-2, ReadArgs<OrvRpcService_ParamanGetParaProp_args>(WireBuilder().Field(kByte, 2).Byte(0xfe).Stop().bytes())
                      .propType);
}

TEST(ArgumentHolders, UnknownIdsAreSkippedWhateverTheyHold) {
    // Unknown id 9 holds structures nested three deep, id 0 holds an i32, and id -1 holds a list.
    // The list header is the element type followed by an i32 count of 2. Fields 2 and 1 follow,
    // with field 1 sent twice.
    const Bytes input = WireBuilder()
                            .Raw(NestedStructField(9, 3))
                            .Field(kI32, 0)
                            .I32(1)
                            .Field(kList, -1)
                            .Byte(kString)
                            .I32(2)
                            .String("x")
                            .String("yz")
                            .Field(kI16, 2)
                            .I16(3)
                            .Field(kI32, 1)
                            .I32(5)
                            .Field(kI32, 1)
                            .I32(6)
                            .Stop()
                            .bytes();
    const auto args = ReadArgs<OrvRpcService_AlarmGetData_args>(input);
    EXPECT_EQ(6, args.index);  // the later of two
    EXPECT_EQ(3, args.machineNo);

    // Holders without arguments skip whatever arrives.
    OrvRpcService_FunctionEnd_args none;
    // The count equals the full input size, so every field was skipped rather than left unread.
    EXPECT_EQ(input.size(), ReadAll(none, input));
}

// Unlike the result structures themselves, result holders write field 0 only when its flag is set.
TEST(ResultHolders, WriteFieldZeroOnlyWhenItsFlagIsSet) {
    OrvRpcService_CrdsGetMaxNum_result maxNum;
    maxNum.success = 5;
    EXPECT_EQ("00", Written(maxNum));  // flag clear: an empty structure
    maxNum.__isset.success = true;
    uint32_t count = 0;
    // A 3-byte header for field 0, 4 bytes of value and the stop byte make 8.
    EXPECT_EQ("08 00 00 00 00 00 05 00", Written(maxNum, &count));
    EXPECT_EQ(8u, count);

    OrvRpcService_Connect_result connect;
    connect.success = -1;
    connect.__isset.success = true;
    // -1 as an i16 is ff ff.
    EXPECT_EQ("06 00 00 ff ff 00", Written(connect));

    OrvRpcService_ClientRequestWriteToken_result token;
    token.success = true;
    token.__isset.success = true;
    EXPECT_EQ("02 00 00 01 00", Written(token));

    OrvRpcService_GetWriteResult_result writeResult;
    writeResult.__isset.success = true;
    // With only the flag set, the default StWriteResult is written inside field 0: an empty key
    // string, two zero i32 fields, its stop byte and then the outer stop byte.
    EXPECT_EQ("0c 00 00 0b 00 01 00 00 00 00 08 00 02 00 00 00 00 08 00 03 00 00 00 00 00 00",
              Written(writeResult));

    EXPECT_EQ("00", Written(OrvRpcService_ping_result()));
    EXPECT_EQ("00", Written(OrvRpcService_ClientReleaseWriteToken_result()));
}

TEST(ResultHolders, ReplyReaderTakesFieldZeroOfTheRightTypeOnly) {
    // The presult holder writes through a pointer to the caller's variable, so a reply with no
    // field 0 leaves 77 untouched.
    int16_t connected = 77;
    OrvRpcService_Connect_presult empty;
    empty.success = &connected;
    EXPECT_EQ(1u, ReadAll(empty, FromHex("00")));
    EXPECT_FALSE(empty.__isset.success);
    EXPECT_EQ(77, connected);

    OrvRpcService_Connect_presult later;
    later.success = &connected;
    // Field 5 is skipped before field 0 is reached, so field 0 need not come first.
    ReadAll(later, WireBuilder().Field(kString, 5).String("x").Field(kI16, 0).I16(4).Stop().bytes());
    EXPECT_TRUE(later.__isset.success);
    EXPECT_EQ(4, connected);

    StAlarmGetData alarm;
    OrvRpcService_AlarmGetData_presult wrongType;
    wrongType.success = &alarm;
    ReadAll(wrongType, WireBuilder().Field(kI32, 0).I32(1).Stop().bytes());
    // An i32 in field 0, where a structure is expected, is skipped and leaves the flag clear.
    EXPECT_FALSE(wrongType.__isset.success);

    // A structure result is read into the caller's value as it stands: absent fields keep theirs.
    alarm.alarmNo = 12;
    OrvRpcService_AlarmGetData_presult partial;
    partial.success = &alarm;
    ReadAll(partial, WireBuilder().Field(kStruct, 0).Field(kI32, 1).I32(1001).Stop().Stop().bytes());
    EXPECT_TRUE(partial.__isset.success);
    EXPECT_EQ(1001, alarm.ret);
    EXPECT_EQ(12, alarm.alarmNo);

    OrvRpcService_ping_presult ping;
    const Bytes withField0 = WireBuilder().Field(kI32, 0).I32(1).Stop().bytes();
    // A void result skips even field 0 and still counts every byte.
    EXPECT_EQ(withField0.size(), ReadAll(ping, withField0));
}

TEST(ResultHolders, SkippedNestingCountsAgainstTheDepthLimit) {
    // The reader takes one level of the limit of 64, a skipped structure one per level.
    for (int depth : {63, 64}) {
        MemoryWire wire;
        // With depth d, reading takes d + 1 levels: 63 gives 64, within the limit, and 64 gives
        // 65, which throws. Field 0 and the outer stop follow the skipped field.
        wire.Feed(WireBuilder().Raw(NestedStructField(5, depth)).Field(kStruct, 0).Stop().Stop().bytes());
        StAlarmGetNum num;
        OrvRpcService_AlarmGetNum_presult result;
        result.success = &num;
        if (depth == 63) {
            result.read(wire.In().get());
            // The flag shows the reader got past the deep skip and went on to read field 0.
            EXPECT_TRUE(result.__isset.success);
            continue;
        }
        try {
            result.read(wire.In().get());
            FAIL() << "no depth limit";
        } catch (const TProtocolException& e) {
            EXPECT_EQ(TProtocolException::DEPTH_LIMIT, e.getType());
        }
    }
}
