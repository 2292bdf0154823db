// Writes the seed corpora of the fuzz targets, built from the documented layouts:
//   fuzz_seeds FUZZ_FOLDER
// fills FUZZ_FOLDER/<target>/corpus/ (existing files of the same name are replaced).
#include "orvnetservice/NetServiceConfig.h"
#include "rpc/OrvRpcService.h"
#include "tests/support/frames/CacheAnswers.h"
#include "tests/support/frames/Frames.h"
#include "tests/support/frames/SubscribeAnswers.h"
#include "tests/support/frames/Uploads.h"
#include "tests/support/frames/WriteEchoes.h"

#include <sys/stat.h>
#include <thrift/protocol/TBinaryProtocol.h>
#include <thrift/transport/TBufferTransports.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using frames::Bytes;
using frames::Frame;

// Set once from the single command-line argument; every Put writes beneath it, and a relative path
// resolves from the current folder, which ConfigSeeds leaves and re-enters.
std::string g_root;

// Makes the target folder and then its corpus folder, ignoring mkdir's result so folders that
// already exist are fine. Any failure to create them shows up only as the stream failing to open.
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    const std::string dir = g_root + "/" + target + "/corpus";
    mkdir((g_root + "/" + target).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    std::ofstream out(dir + "/" + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The stream's state covers a failed open and a failed write alike, so this one check also
    // catches a corpus folder that could not be made; the run then stops with status 1.
    if (!out) {
        std::perror(name.c_str());
        std::exit(1);
    }
}

// Low byte first, the order the frames fuzzer reads its u16 fields in; 0x1234 is appended as 0x34,
// 0x12.
void LE16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// ---- Frames target: u16 length, u16 count, the leading bytes (trailing zeros left out) ----

void AddRecord(Bytes& input, const Bytes& frame) {
    // Trailing zeros are left out because the frames fuzzer pads each frame back to its declared
    // length with zeros. A 32-byte frame whose last 10 bytes are zero becomes 32, 22 and 22 bytes;
    // an all-zero frame becomes a count of 0 with no bytes.
    size_t given = frame.size();
    while (given > 0 && frame[given - 1] == 0)
        --given;
    LE16(input, static_cast<uint16_t>(frame.size()));
    LE16(input, static_cast<uint16_t>(given));
    input.insert(input.end(), frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(given));
}

// Records are appended in list order, and the frames fuzzer pushes them in that same order, so
// later frames in a seed see what earlier ones stored.
void PutFrames(const std::string& name, std::initializer_list<Bytes> list) {
    Bytes input;
    for (const Bytes& f : list)
        AddRecord(input, f);
    Put("frames", name, input);
}

// Counts up from seed, wrapping at 256: Fill(4, 1) is 1, 2, 3, 4. The last byte is seed + n - 1
// mod 256, so, for example, Fill(1400, 6) ends in 125 and AddRecord trims nothing from it.
Bytes Fill(size_t n, uint8_t seed) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(seed + i);
    return b;
}

void FrameSeeds() {
    frames::NcInfoFields info;
    info.channelCount = 2;
    info.axisMask = 0xF;
    info.devMask = 0x5;
    info.channels = {{0x7, 1, 20}, {0x8, 11, 20}};
    info.block = Fill(32, 1);
    for (size_t k = 0; k < info.texts.size(); ++k)
        info.texts[k] = "text" + std::to_string(k);
    PutFrames("nc-info", {frames::NcInfoAnswer(info)});

    PutFrames("reg-x", {frames::RegAnswer(0, 0, 16, Fill(16, 1))});
    PutFrames("reg-r", {frames::RegAnswer(4, 100, 8, Fill(8, 7))});
    PutFrames("reg-refused", {frames::RegAnswer(0, 0, 4, Fill(4, 1), 1)});
    PutFrames("var-axis", {frames::VarAnswer(0, 0, {1, 2, 3, 4})});
    PutFrames("var-channel", {frames::VarAnswer(1, 2000, {5, 6})});
    PutFrames("var-system", {frames::VarAnswer(2, 10, {7, 8, 9})});
    // Two macro value records joined into one body, matching the count of 2 given to MacroAnswer.
    PutFrames("macro", {frames::MacroAnswer(500, 2, [] {
                           Bytes v = frames::MacroValue(1, 0, 42);
                           Bytes w = frames::MacroValue(2, 1, -7);
                           v.insert(v.end(), w.begin(), w.end());
                           return v;
                       }())});
    frames::ParamRecord param;
    param.id = 3;
    param.name = "P3";
    param.storeType = 2;
    param.value = 11;
    param.maxVal = 100;
    PutFrames("params", {frames::ParamAnswer({param})});
    // Two pages of the program table, the second with one more entry, so a changed table is
    // followed by another frame.
    PutFrames("programs", {frames::ProgPage(0, 1, {{1, "O0001"}, {2, "O0002"}}),
                           frames::ProgPage(0, 2, {{1, "O0001"}, {2, "O0002"}, {3, "O0003"}})});
    PutFrames("tools", {frames::ToolAnswer(1, 1, frames::ToolRecord(3))});
    PutFrames("sys-data", {frames::SysDataAnswer(Fill(544, 2))});
    PutFrames("channel", {frames::ChannelAnswer(0, Fill(880, 3))});
    PutFrames("axis", {frames::AxisAnswer(1, Fill(280, 4))});
    PutFrames("axis-const", {frames::AxisConst28Answer(1, 2.5), frames::AxisConst57Answer(1, 9)});

    PutFrames("sub-pot-data-base", {frames::PotDataBaseAnswer(12)});
    PutFrames("sub-mag-tool-no", {frames::MagToolNoAnswer(1, 1, 5)});
    PutFrames("sub-pot-attri", {frames::PotAttriAnswer(1, 1, 2)});
    PutFrames("sub-lad-status", {frames::LadStatusAnswer(1, 0, 1, 1)});
    PutFrames("sub-lad-reg-lock", {frames::LadRegLockAnswer(0, Fill(20, 5))});
    PutFrames("sub-prog-by-idx", {frames::ProgByIdxAnswer(0, Bytes{'/', 'p', 'r', 'o', 'g'})});
    PutFrames("sub-decoder", {frames::DecoderAnswer(0, Fill(1400, 6))});
    frames::DecoderMstValue mst;
    mst.m = Fill(20, 1);
    mst.s = Fill(16, 2);
    mst.t = 3;
    mst.row = 4;
    mst.data = Fill(1400, 5);
    PutFrames("sub-decoder-mst", {frames::DecoderMstAnswer(0, mst)});
    PutFrames("sub-verify", {frames::VerifyAnswer(0, Fill(64, 7))});
    // Built field by field; the values at offsets 16 and 20 are where the fuzzer's Args take a and
    // b, so the read-back asks for tool 1, index 0.
    PutFrames("sub-tool-para", {Frame(26, 32).I32(16, 1).I32(20, 0).I64(24, 77)});

    PutFrames("alarms", {frames::AlarmUpload(2, {{101, "overtravel"}, {202, "spindle"}})});
    PutFrames("alarms-short", {frames::AlarmUpload(3, {{101, "overtravel"}})});
    PutFrames("event-prog-list", {frames::EventFrame(0, 0xA015)});
    PutFrames("event-tool", {frames::EventText(0xA01A, "(T70200=1)")});
    PutFrames("event-all-tools", {frames::EventFrame(0, 0xB07A)});
    PutFrames("event-param", {frames::EventFrame(0, 0xC002, Fill(16, 1))});
    PutFrames("event-tool-param", {frames::EventFrame(0, 0xC003, Fill(20, 0))});
    // The same three channel settings that the fuzzer's Setup passes to SamplSetChannel, so the
    // sampled frame matches the client's configuration.
    PutFrames("sampled", {frames::SampleFrame(2, {{0, {1, 0, 0, 0}}, {1, {101, 0, 0, 4}}, {2, {5, 3, 0, 0}}})});

    // Write echoes: the request's payload repeated, the result after it.
    const std::pair<uint16_t, size_t> writes[] = {
        {1001, 28}, {1004, 36}, {1007, 32}, {1011, 92}, {1016, 40}, {1020, 28},
        {1025, 32}, {1027, 276}, {1029, 20}, {1040, 330}, {1043, 16}, {1049, 8216},
        {1054, 1440}, {1008, 272},
    };
    // Each echo gets an I32 of 1 at offset 16, the place the fuzzer's read-back takes its first
    // argument from.
    for (const auto& w : writes)
        PutFrames("echo-" + std::to_string(w.first), {frames::WriteEcho(w.first, w.second, 0).I32(16, 1)});

    // Codes 55, 1000 and 1067 lie just outside the ranges the fuzzer's read-back routes (1 to 54
    // and 1001 to 1066).
    PutFrames("dropped", {Frame(55, 16), Frame(1000, 16), Frame(1067, 16), Frame(2, 28, 1), Frame(0, 16, 4),
                          Frame(14, 20), Frame(7, 20)});
    // Short frames for codes that ReadBack handles specially. Args reads offsets 16 to 31, which
    // are missing here and so read as 0; the exact-length buffers then catch any handler that
    // reads past what arrived.
    PutFrames("short", {Frame(2, 20), Frame(31, 100), Frame(1026, 18), Frame(1039, 40), Frame(1058, 30)});
}

// ---- Stream target: cut count, cut lengths, the stream ----

Bytes Message(const Bytes& body) {
    // A fixed eight-byte header, the body length as LE16, then the body: a 20-byte body makes a
    // 30-byte message, and an empty one a 10-byte message.
    Bytes m = {4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    LE16(m, static_cast<uint16_t>(body.size()));
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// How the stream target takes the frames out of the queue (its byte 0, above the cut count).
constexpr uint8_t kWhole = 0x10;
// These flags share byte 0 with the cut count, so a seed may have at most 15 cuts (0x0F) before
// the count runs into kWhole.
constexpr uint8_t kSmallBody = 0x20;

// Byte 0 is the cut count ORed with the flag, then each cut as LE16, then the messages back to
// back. For three-small-body that is 0x21, then 0x07 0x00.
void PutStream(const std::string& name, std::initializer_list<uint16_t> cuts, std::initializer_list<Bytes> messages,
               uint8_t taking = 0) {
    Bytes input;
    input.push_back(static_cast<uint8_t>(cuts.size() | taking));
    for (uint16_t c : cuts)
        LE16(input, c);
    for (const Bytes& m : messages)
        input.insert(input.end(), m.begin(), m.end());
    Put("stream", name, input);
}

// Here a is 30 bytes, b is 310 and empty is 10. The cuts {4, 3} split a's 10-byte header, {15,
// 100, 1} split inside a body, and byte-by-byte uses the most cuts the count allows.
void StreamSeeds() {
    const Bytes a = Message(Fill(20, 1));
    const Bytes b = Message(Fill(300, 2));
    const Bytes empty = Message({});
    PutStream("three-in-one-read", {}, {a, b, empty});
    PutStream("three-taken-whole", {}, {a, b, empty}, kWhole);
    PutStream("three-small-body", {7}, {a, b, empty}, kSmallBody);
    PutStream("header-split", {4, 3}, {a, b});
    PutStream("body-split", {15, 100, 1}, {b, a});
    PutStream("empty-body-last", {}, {a, empty});
    PutStream("byte-by-byte", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {a});
    // A header with a hand-written length field and no body after it, placed between two
    // well-formed messages.
    Bytes tooLong = {4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x50};
    PutStream("too-long", {}, {a, tooLong, a});
    // The cuts 25 and 5 add up to a's 30 bytes, so the first read ends inside a and the header
    // alone starts a fresh read.
    PutStream("too-long-split", {25, 5}, {a, tooLong, a});
    // A body of 20480 bytes, the same size as the frames fuzzer's kMaxFrame.
    PutStream("largest", {}, {Message(Bytes(20480, 9))});
}

// ---- UDP target: operation, host, port, then for a datagram its length and bytes ----

void AddDatagram(Bytes& input, uint8_t host, uint16_t port, const Bytes& datagram) {
    input.push_back(0);
    input.push_back(host);
    LE16(input, port);
    input.push_back(static_cast<uint8_t>(datagram.size()));
    input.insert(input.end(), datagram.begin(), datagram.end());
}

// Operation 1 carries only host and port, with no length or bytes.
void AddSetUp(Bytes& input, uint8_t host, uint16_t port) {
    input.push_back(1);
    input.push_back(host);
    LE16(input, port);
}

// Six leading bytes ending in host, then the port, a count of 5, the five letters and a zero byte,
// for 16 bytes in all.
Bytes Hello(uint8_t host, uint16_t port) {
    Bytes m = {0, 0, 127, 0, 0, host};
    LE16(m, port);
    LE16(m, 5);
    for (char c : std::string("HELLO"))
        m.push_back(static_cast<uint8_t>(c));
    m.push_back(0);
    return m;
}

// Fourteen fixed bytes ending in host, then the port: 16 bytes, which the mirror-ack seed shortens
// to 15.
Bytes MirrorAck(uint8_t host, uint16_t port) {
    Bytes m = {3, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 6, 0, 127, 0, 0, host};
    LE16(m, port);
    return m;
}

void UdpSeeds() {
    Bytes in;
    // The same sender twice, with different ports inside the body.
    AddDatagram(in, 2, 40000, Hello(2, 10001));
    AddDatagram(in, 2, 40000, Hello(2, 10002));
    Put("udp", "hello-twice", in);

    in.clear();
    // The sender's host byte (3) differs from the host named in the body (9).
    AddDatagram(in, 3, 40000, Hello(9, 10001));
    Put("udp", "hello-other-address", in);

    in.clear();
    // One body stops right after the port with a count of zero; the other declares 5 but holds a
    // four-letter text and two zeros.
    AddDatagram(in, 2, 40000, Bytes{0, 0, 127, 0, 0, 2, 0x11, 0x27, 0, 0});
    AddDatagram(in, 2, 40001, Bytes{0, 0, 127, 0, 0, 2, 0x11, 0x27, 5, 0, 'H', 'E', 'L', 'P', 0, 0});
    Put("udp", "hello-odd-bodies", in);

    in.clear();
    AddDatagram(in, 4, 10001, Bytes{2, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
    Put("udp", "get-mirror-id", in);

    in.clear();
    // Host 5 is set up before its ack; the same ack then comes from host 6, which was never set
    // up, and finally a one-byte-short ack comes from host 5.
    AddSetUp(in, 5, 10001);
    AddDatagram(in, 5, 10001, MirrorAck(1, 10001));
    AddDatagram(in, 6, 10001, MirrorAck(1, 10001));
    Bytes cut = MirrorAck(1, 10001);
    cut.pop_back();
    AddDatagram(in, 5, 10001, cut);
    Put("udp", "mirror-ack", in);

    in.clear();
    // Four datagrams from host 5 that differ in their leading byte and length; the last is only
    // nine bytes.
    AddDatagram(in, 5, 10001, Bytes{1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0});
    AddDatagram(in, 5, 10001, Bytes{4, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 1, 2, 3});
    AddDatagram(in, 5, 10001, Bytes{9, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
    AddDatagram(in, 5, 10001, Bytes{0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0});
    Put("udp", "ack-data-unknown-short", in);
}

// ---- Config target: files as the server writes and as users edit them ----

std::string ReadText(const std::string& path) {
    // The whole file, bytes unchanged; a file that cannot be opened yields an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PutText(const std::string& name, const std::string& text) {
    Put("config", name, Bytes(text.begin(), text.end()));
}

// Replaces only the first match. If the text is absent it exits, so a change to the default file's
// layout stops the seed writing instead of storing an unchanged file under a misleading name.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        std::fprintf(stderr, "no \"%s\" in the default file\n", from.c_str());
        std::exit(1);
    }
    return text.replace(at, from.size(), to);
}

// Write puts ServerConfig.xml in the current folder, so the defaults are written inside a fresh
// temporary folder and read back from there.
void ConfigSeeds() {
    // The default file, exactly as the server writes it.
    char folder[] = "/tmp/zelkor-seeds-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    // Saved so that Put's relative paths under g_root resolve from the starting folder again after
    // the detour.
    const std::string cwd = [] {
        char buf[4096];
        return std::string(getcwd(buf, sizeof buf) ? buf : ".");
    }();
    if (chdir(folder) != 0)
        std::exit(1);
    NetServiceConfig config;
    config.SetDefaults();
    config.Write();
    std::string def = ReadText("ServerConfig.xml");
    // The file is removed first because rmdir only deletes an empty folder.
    std::remove("ServerConfig.xml");
    if (chdir(cwd.c_str()) != 0)
        std::exit(1);
    rmdir(folder);
    // The local address differs from machine to machine; the seeds name loopback.
    const size_t ip = def.find("LocalIp=\"");
    const size_t end = def.find('"', ip + 9);
    def.replace(ip + 9, end - ip - 9, "127.0.0.1");

    PutText("default", def);
    // The seeds below rely on the default file's exact text; Replace stops the run if any of it is
    // absent.
    PutText("port-first", Replace(def, "LocalIp=\"127.0.0.1\" Port=\"10001\"", "Port=\"10001\" LocalIp=\"127.0.0.1\""));
    // 0xF is 15, the highest CoreUse the config fuzzer accepts.
    PutText("core-use", Replace(def, "CoreUse=\"0x01\"", "CoreUse=\"0xF\""));
    PutText("core-use-bad", Replace(def, "CoreUse=\"0x01\"", "CoreUse=\" -0x1f\""));
    // 29 is one below the config fuzzer's lower bound of 30 for Interval.
    PutText("interval-low", Replace(def, "Interval=\"300\"", "Interval=\"29\""));
    PutText("interval-negative", Replace(def, "Interval=\"300\"", "Interval=\"-5\""));
    // Attributes reordered, with MaxConn given twice.
    PutText("comm", Replace(def, "MaxConn=\"20\" MaxThread=\"20\"", "MaxThread=\"7\" MaxConn=\"300\" MaxConn=\"5\""));
    // Both ends lie outside the default range of 0 to 511.
    PutText("reg-clamped", Replace(def, "<RegX startNo=\"0\" endNo=\"511\" />", "<RegX startNo=\"-5\" endNo=\"600\" />"));
    PutText("reg-reversed", Replace(def, "<RegX startNo=\"0\" endNo=\"511\" />", "<RegX endNo=\"50\" startNo=\"100\" />"));
    PutText("var-missing", Replace(def, "<VarAxis startNo=\"0\" endNo=\"3199\" />", "<VarAxis startNo=\"0\" />"));
    PutText("macvar-refused",
            Replace(def, "<MacVar startNo=\"500\" endNo=\"999\" />",
                    "<MacVar startNo=\"600\" endNo=\"800\" /><MacVar startNo=\"600\" endNo=\"1200\" />"));
    // No other sections at all, and a port above 65535.
    PutText("minimal", "<ServerConfig><NetConfig LocalIp=\"127.0.0.1\" Port=\"70000\"/></ServerConfig>");
    PutText("wrong-root", "<?xml version=\"1.0\" ?>\n<Config><NetConfig LocalIp=\"1\" Port=\"2\"/></Config>\n");
    PutText("broken", Replace(def, "</ServerConfig>", "</Server"));
    // Entity and character references in the address, a port with a leading space, a sign and
    // trailing letters, Interval at its upper bound of 1000, and a comment node.
    PutText("entities", "<ServerConfig><NetConfig LocalIp=\"a&amp;b&#x41;&lt;\" Port=\" +12abc\"/>"
                        "<IntervalConfig Interval=\"1000\"/><!-- note --></ServerConfig>");
}

// ---- RPC target: the messages a client sends, written by the generated client ----

using Client = OrvRpc::OrvRpcServiceClient;

// Only send_ methods are called, so nothing is read back; the buffer ends up holding exactly the
// request messages in call order.
void PutCalls(const std::string& name, const std::function<void(Client&)>& calls) {
    auto buffer = std::make_shared<apache::thrift::transport::TMemoryBuffer>();
    Client client(std::make_shared<apache::thrift::protocol::TBinaryProtocol>(buffer));
    calls(client);
    const std::string bytes = buffer->getBufferAsString();
    Put("rpc", name, Bytes(bytes.begin(), bytes.end()));
}

// The listed bytes followed by zeros up to size: Block({1}, 8) is 01 then seven zeros. A list
// longer than size is cut short.
std::string Block(std::initializer_list<uint8_t> bytes, size_t size) {
    std::string b(bytes.begin(), bytes.end());
    b.resize(size);
    return b;
}

void RpcSeeds() {
    const std::string me = "fuzz";
    PutCalls("ping", [](Client& c) { c.send_ping(); });
    // The address, port and client name that the RPC fuzzer gives machine 0.
    PutCalls("connect", [&](Client& c) {
        c.send_Connect("127.0.0.1", 10001, me);
        c.send_IsConnect("127.0.0.1", 10001);
        c.send_IsMachineConnect(0);
        c.send_ClientRequestWriteToken(me);
        c.send_ClientReleaseWriteToken(me);
    });
    PutCalls("connect-other", [&](Client& c) { c.send_Connect("127.0.0.2", 70000, "other"); });
    PutCalls("registers", [](Client& c) {
        c.send_RegGetValue(0, 0, 0);
        c.send_RegGetMultiValues(4, 100, 16, 0);
        c.send_RegGetNum(2, 0);
        c.send_RegGetFGBase(15, 0);
    });
    PutCalls("register-writes", [&](Client& c) {
        c.send_RegSetValue(0, 1, 5, 0, me);
        c.send_RegSetBit(1, 2, 3, 0, me);
        c.send_RegClrBit(1, 2, 3, 0, me);
        c.send_GetWriteResult(0);
    });
    PutCalls("variables", [](Client& c) {
        c.send_VarGetValue(0, 1, 2, 0);
        c.send_VarGetMultiValues(1, 0, 8, 0);
        c.send_MacroVarGetValue(500, 0);
        c.send_MacroVarGetMultiValues(50000, 4, 0);
    });
    PutCalls("variable-writes", [&](Client& c) {
        c.send_VarSetValue(0, 1, 2, Block({1}, 8), 0, me);
        c.send_VarSetBit(1, 0, 3, 4, 0, me);
        c.send_VarClrBit(1, 0, 3, 4, 0, me);
        c.send_MacroVarSetValue(500, Block({1, 0, 0, 0, 42}, 12), 0, me);
    });
    PutCalls("params", [&](Client& c) {
        c.send_ParamanGetParaProp(3, 0, 0);
        c.send_ParamanGetProps(3, 4, 0);
        c.send_ParamanSetParaProp(3, 0, Block({2, 0, 0, 0, 7}, 68), 0, me);
        c.send_ParamanSave(0, me);
        c.send_ParamanLoad("params.txt", 0, me);
        c.send_ParamanSaveStrFile(0, me);
    });
    PutCalls("nc-objects", [](Client& c) {
        c.send_SystemGetValue(25, 0);
        c.send_ChannelGetValue(0, 0, 0, 0);
        c.send_ChannelGetMultiValues(1, 0);
        c.send_AxisGetValue(28, 1, 0);
        c.send_AxisGetMultiValues(1, 0);
        c.send_GetAxisMask(0);
        c.send_GetDevMask(0);
        c.send_SysCtrlGetConfig(11, 0);
        c.send_SysGetToolNum(0);
        c.send_FprogGetFullName(0, 0);
    });
    PutCalls("coordinates", [&](Client& c) {
        c.send_CrdsGetValue(8, 0, 0, 1, 0);
        c.send_CrdsSetValue(0, 0, Block({1}, 8), 0, 1, 0, me);
        c.send_CrdsGetMaxNum(1, 0);
        c.send_CrdsSave(0, me);
    });
    PutCalls("tools", [&](Client& c) {
        c.send_ToolGetToolPara(1, 108, 0);
        c.send_ToolSetToolPara(1, 0, Block({9}, 8), 0, me);
        c.send_ToolGetMaxToolNum(0);
        c.send_ToolGetMagHeadBase(0);
        c.send_ToolGetMaxMagNum(0);
        c.send_ToolGetMagBase(1, 0, 0);
        c.send_ToolSetMagBase(1, 0, 3, 0, me);
        c.send_ToolMagSetToolNo(1, 1, 5, 0, me);
        c.send_ToolSetPotAttri(1, 1, 2, 0, me);
        c.send_ToolSave(0, me);
        c.send_ToolMagSave(0, me);
    });
    PutCalls("subscriptions", [](Client& c) {
        c.send_ToolGetPotDataBase_Subscribe(0, false);
        c.send_ToolMagGetToolNo_Subscribe(1, 1, 0, false);
        c.send_ToolGetPotAttri_Subscribe(1, 1, 0, false);
        c.send_LadGetStatus_Subscribe(1, 0, 1, 0, false);
        c.send_LadGetRegLock_Subscribe(0, 0, false);
        c.send_DecoderGetData_Subscribe(0, 0, false);
        c.send_DecoderMstGetData_Subscribe(0, 0, false);
        c.send_FprogGetProgPathByIdx_Subscribe(0, 0, false);
        c.send_ToolGetPotDataBase(0);
        c.send_ToolMagGetToolNo(1, 1, 0);
        c.send_ToolGetPotAttri(1, 1, 0);
        c.send_LadGetStatus(1, 0, 1, 0);
        c.send_LadGetRegLock(0, 0);
        c.send_DecoderGetData(0, 0);
        c.send_DecoderMstGetData(0, 0);
        c.send_FprogGetProgPathByIdx(0, 0);
        c.send_DecoderGetData_Subscribe(0, 0, true);
    });
    PutCalls("alarms-events", [&](Client& c) {
        c.send_AlarmSubscribe(0, false);
        c.send_AlarmGetNum(0);
        c.send_AlarmGetData(0, 0);
        c.send_EventSubscribe(0, me, false);
        c.send_EventGetSysEv(0, me);
    });
    PutCalls("sampling", [&](Client& c) {
        c.send_SamplSetChannel(0, 1, 0, 0, 0, 0, me);
        c.send_SamplSetStat(true, 0, me);
        c.send_SamplGetChannel(0, 0, me);
        c.send_SamplGetData(0, me);
        c.send_SamplRemoveConfig(1, 0, 0, 0, 0, me);
    });
    PutCalls("mdi-ladder", [&](Client& c) {
        c.send_MdiOpen(0, 0, me);
        c.send_MdiSetContent("G01 X10", 0, me);
        c.send_MdiClose(0, me);
        c.send_LadSetStatus(1, 0, 0, me);
        c.send_LadSetRegLock(0, Block({1, 2, 3}, 20), 0, me);
        c.send_MCodeSetGroup(1, 2, 0, me);
        c.send_MCodeSetAttrib(1, 2, 0, me);
    });
    PutCalls("programs-system", [&](Client& c) {
        c.send_SysBackup(1, "/backup", 0, me);
        c.send_SysUpdate(1, "/update", 0, me);
        c.send_PutMessage("message", 0);
        c.send_PutResetMessage(0);
        c.send_RandomRow(0, 10, 1, "O0001", true, 0, me);
        c.send_NetDiskMount("127.0.0.1", "/progs", "user", "secret", 0, me);
        c.send_SysCtrlSelectProg(0, "O0001", 0, me);
        c.send_FprogLoadSubProg(0, 1, "O0002", 0, me);
        c.send_SysCtrlResetProg(0, 0, me);
        c.send_SysCtrlStopProg(0, 0, me);
        c.send_ProgGetProgById(1, 0);
        c.send_ProgGetProgMap(0);
    });
    PutCalls("verification", [&](Client& c) {
        c.send_VerifySetStatus(0, 1, 0, me);
        c.send_VerifyGetData(0, 0, me);
        c.send_FunctionEnd();
    });
    // A method the service does not have, then a call.
    PutCalls("unknown-method", [](Client& c) {
        // A call message written by hand, with an unknown method name and an empty argument
        // struct. The ping after it shows whether the connection carries on past the unknown
        // method, since the fuzzer stops once process returns false.
        c.getOutputProtocol()->writeMessageBegin("NoSuchMethod", apache::thrift::protocol::T_CALL, 0);
        c.getOutputProtocol()->writeStructBegin("args");
        c.getOutputProtocol()->writeFieldStop();
        c.getOutputProtocol()->writeStructEnd();
        c.getOutputProtocol()->writeMessageEnd();
        c.send_ping();
    });
}

}  // namespace

// Needs exactly one argument and returns 2 otherwise; each generator writes only its own target's
// folder.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FUZZ_FOLDER\n", argv[0]);
        return 2;
    }
    g_root = argv[1];
    FrameSeeds();
    StreamSeeds();
    UdpSeeds();
    ConfigSeeds();
    RpcSeeds();
    return 0;
}
