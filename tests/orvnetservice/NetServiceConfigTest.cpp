/*
 * Checks how NetServiceConfig reads ServerConfig.xml from the current working folder, falls back
 * to defaults and rewrites the file, and which texts it appends to ResultText along the way. Each
 * test runs in a fresh temporary folder that SetUp enters and TearDown leaves and deletes, so
 * relative file names touch only that folder. ConfigXml assembles a valid file from replaceable
 * sections. GetConfig repeats the start-up order: Read, then SetDefaults and Write if Read fails.
 * Flatten turns a range table into a vector that can be compared with expected key and range
 * pairs.
 */
#include "orvnetservice/NetServiceConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Result texts are compared byte for byte and each ends in CR LF; a test's expected ResultText
// joins these in the order they are appended.
const std::string kReadOk = "读取配置文件ServerConfig.xml成功。\r\n";
const std::string kReadFailed = "读取配置文件ServerConfig.xml失败！\r\n";
const std::string kNoRoot = "获取配置文件根节点ServerConfig失败！\r\n";
const std::string kNoNet = "获取网络配置失败！\r\n";
const std::string kDefaults = "已按默认配置设置适配器。\r\n";
const std::string kWritten = "重新生成配置文件ServerConfig.xml。\r\n";
const std::string kWriteFailed = "重新生成配置文件ServerConfig.xml失败！\r\n";
const std::string kCpu = "获取CPU核心配置失败！已按默认值配置。\r\n";
const std::string kBelow30 = "取值间隔时间小于30，已按默认值(300ms)进行设置。\r\n";
const std::string kAbove1000 = "取值间隔时间大于1000，已按默认值(300ms)进行设置。\r\n";
const std::string kMacIllegal =
    "非法的用户宏变量配置！本次配置将不会生效！请重新设置到[500, 999]区间或者[50000, 54999]区间。\r\n";

using Ranges = std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>>;

// Copies entries in the table's iteration order, so each expected vector must list its keys in
// that same order.
Ranges Flatten(const NetConfigTable& table) {
    Ranges out;
    for (const auto& [key, range] : table) {
        out.push_back({key, {range.GetStart(), range.GetEnd()}});
    }
    return out;
}

// The default ranges by type code.
const Ranges kDefaultRegs = {{0, {0, 511}},  {1, {0, 511}},  {2, {0, 3727}}, {3, {0, 3727}}, {4, {0, 2047}},
                             {5, {0, 255}},  {6, {0, 255}},  {7, {0, 1721}}, {9, {0, 127}},  {10, {0, 127}},
                             {11, {0, 127}}, {12, {0, 511}}, {13, {0, 511}}};
// Keys 0, 1 and 2 hold VarAxis, VarChan and VarSys, as the valid-file test shows.
const Ranges kDefaultVars = {{0, {0, 3199}}, {1, {0, 7999}}, {2, {0, 9999}}};

// A complete, valid file whose parts a test replaces one at a time.
struct ConfigXml {
    // Each member holds one complete element or section, and an empty string drops it from the
    // file altogether.
    std::string net = R"(<NetConfig LocalIp="10.1.2.3" Port="10002" />)";
    std::string cpu = R"(<CPUCoreConfig CoreUse="0x03" />)";
    std::string interval = R"(<IntervalConfig Interval="500" />)";
    std::string comm = R"(<CommConfig MaxConn="30" MaxThread="40" />)";
    // The end numbers 1 to 13 all differ, so the stored ranges show which key each child name
    // lands on.
    std::string regs =
        R"(<RegConfig><RegX startNo="0" endNo="1" /><RegY startNo="0" endNo="2" /><RegR startNo="0" endNo="3" />)"
        R"(<RegF startNo="0" endNo="4" /><RegG startNo="0" endNo="5" /><RegB startNo="0" endNo="6" />)"
        R"(<RegW startNo="0" endNo="7" /><RegD startNo="0" endNo="8" /><RegI startNo="0" endNo="9" />)"
        R"(<RegQ startNo="0" endNo="10" /><RegK startNo="0" endNo="11" /><RegT startNo="0" endNo="12" />)"
        R"(<RegC startNo="0" endNo="13" /></RegConfig>)";
    std::string vars =
        R"(<VarConfig><VarAxis startNo="1" endNo="2" /><VarChan startNo="3" endNo="4" />)"
        R"(<VarSys startNo="5" endNo="6" /></VarConfig>)";
    // A single legal range, which is read back under key 1.
    std::string macVars = R"(<MacVarConfig><MacVar startNo="500" endNo="599" /></MacVarConfig>)";

    std::string Text() const {
        // Sections are joined without whitespace, in this fixed order, under ServerConfig.
        return "<?xml version=\"1.0\" ?>\n<ServerConfig>" + net + cpu + interval + comm + regs + vars + macVars +
               "</ServerConfig>\n";
    }
};

// Every test runs in a fresh working folder of its own.
class NetServiceConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = fs::current_path();
        // mkdtemp rewrites the XXXXXX in place, so pattern becomes the new folder's path; a null
        // result stops the test before the working folder changes.
        std::string pattern = (fs::temp_directory_path() / "netconfig-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        fs::current_path(dir_);
    }
    void TearDown() override {
        // Leaves the folder before deleting it, so the removal never targets the current working
        // directory.
        fs::current_path(home_);
        fs::remove_all(dir_);
    }

    // Binary mode keeps CR LF and the raw bytes of the UTF-8 cases exactly as given.
    static void WriteFile(const std::string& text) { std::ofstream("ServerConfig.xml", std::ios::binary) << text; }
    static std::string ReadFile() {
        std::ifstream in("ServerConfig.xml", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    fs::path home_;
    fs::path dir_;
};

// This is the exact text Write must produce: four-space indentation, register children in file
// order, and two macro ranges, with ip as the only varying part.
std::string DefaultFile(const std::string& ip) {
    return "<?xml version=\"1.0\" ?>\n"
           "<ServerConfig>\n"
           "    <NetConfig LocalIp=\"" + ip + "\" Port=\"10001\" />\n"
           "    <CPUCoreConfig CoreUse=\"0x01\" />\n"
           "    <IntervalConfig Interval=\"300\" />\n"
           "    <CommConfig MaxConn=\"20\" MaxThread=\"20\" />\n"
           "    <RegConfig>\n"
           "        <RegX startNo=\"0\" endNo=\"511\" />\n"
           "        <RegY startNo=\"0\" endNo=\"511\" />\n"
           "        <RegR startNo=\"0\" endNo=\"2047\" />\n"
           "        <RegF startNo=\"0\" endNo=\"3727\" />\n"
           "        <RegG startNo=\"0\" endNo=\"3727\" />\n"
           "        <RegB startNo=\"0\" endNo=\"1721\" />\n"
           "        <RegW startNo=\"0\" endNo=\"255\" />\n"
           "        <RegD startNo=\"0\" endNo=\"255\" />\n"
           "        <RegI startNo=\"0\" endNo=\"127\" />\n"
           "        <RegQ startNo=\"0\" endNo=\"127\" />\n"
           "        <RegK startNo=\"0\" endNo=\"127\" />\n"
           "        <RegT startNo=\"0\" endNo=\"511\" />\n"
           "        <RegC startNo=\"0\" endNo=\"511\" />\n"
           "    </RegConfig>\n"
           "    <VarConfig>\n"
           "        <VarAxis startNo=\"0\" endNo=\"3199\" />\n"
           "        <VarChan startNo=\"0\" endNo=\"7999\" />\n"
           "        <VarSys startNo=\"0\" endNo=\"9999\" />\n"
           "    </VarConfig>\n"
           "    <MacVarConfig>\n"
           "        <MacVar startNo=\"500\" endNo=\"999\" />\n"
           "        <MacVar startNo=\"50000\" endNo=\"54999\" />\n"
           "    </MacVarConfig>\n"
           "</ServerConfig>\n";
}

// What the start-up does with the configuration.
void GetConfig(NetServiceConfig& config) {
    // Read fails for unreadable or incomplete files, and only then are defaults applied and the
    // file rewritten, so a file that reads well is never overwritten here.
    if (!config.Read()) {
        config.SetDefaults();
        config.Write();
    }
}

}  // namespace

TEST_F(NetServiceConfigTest, MissingFileIsReplacedByTheDefaultFile) {
    NetServiceConfig config;
    GetConfig(config);

    // The failure, defaults and write texts accumulate in that order on one object.
    EXPECT_EQ(config.ResultText(), kReadFailed + kDefaults + kWritten);
    // With no file, the written address comes from GetLocalIp.
    EXPECT_EQ(ReadFile(), DefaultFile(NetServiceConfig::GetLocalIp()));
    EXPECT_EQ(config.Ip(), NetServiceConfig::GetLocalIp());
    EXPECT_EQ(config.Port(), 10001);
    EXPECT_EQ(config.CoreUse(), 1u);
    EXPECT_EQ(config.Interval(), 300u);
    EXPECT_EQ(config.MaxConn(), 20u);
    EXPECT_EQ(config.MaxThread(), 20u);
    EXPECT_EQ(Flatten(config.RegCfg()), kDefaultRegs);
    EXPECT_EQ(Flatten(config.VarCfg()), kDefaultVars);
    // Defaults number the macro ranges from 0, whereas reading the same ranges back from the file
    // numbers them from 1, as the next test shows.
    EXPECT_EQ(Flatten(config.MacVarCfg()), (Ranges{{0, {500, 999}}, {1, {50000, 54999}}}));
}

TEST_F(NetServiceConfigTest, DefaultFileReadsBackAsTheDefaults) {
    WriteFile(DefaultFile("10.20.30.40"));
    NetServiceConfig config;
    GetConfig(config);

    EXPECT_EQ(config.ResultText(), kReadOk);
    EXPECT_EQ(config.Ip(), "10.20.30.40");
    EXPECT_EQ(config.Port(), 10001);
    EXPECT_EQ(config.CoreUse(), 1u);
    EXPECT_EQ(config.Interval(), 300u);
    EXPECT_EQ(config.MaxConn(), 20u);
    EXPECT_EQ(config.MaxThread(), 20u);
    EXPECT_EQ(Flatten(config.RegCfg()), kDefaultRegs);
    EXPECT_EQ(Flatten(config.VarCfg()), kDefaultVars);
    // Keys 1 and 2 here, against 0 and 1 after SetDefaults in the test above.
    EXPECT_EQ(Flatten(config.MacVarCfg()), (Ranges{{1, {500, 999}}, {2, {50000, 54999}}}));
}

TEST_F(NetServiceConfigTest, ValidFileSetsEveryValueAndIsReadOnlyOnce) {
    WriteFile(ConfigXml().Text());
    NetServiceConfig config;
    ASSERT_TRUE(config.Read());
    EXPECT_EQ(config.ResultText(), kReadOk);
    EXPECT_EQ(config.Ip(), "10.1.2.3");
    EXPECT_EQ(config.Port(), 10002);
    EXPECT_EQ(config.CoreUse(), 3u);
    EXPECT_EQ(config.Interval(), 500u);
    EXPECT_EQ(config.MaxConn(), 30u);
    EXPECT_EQ(config.MaxThread(), 40u);
    // The file order of the register children is not the order of their type codes.
    EXPECT_EQ(Flatten(config.RegCfg()), (Ranges{{0, {0, 1}},  {1, {0, 2}},   {2, {0, 4}},   {3, {0, 5}},  {4, {0, 3}},
                                                {5, {0, 7}},  {6, {0, 8}},   {7, {0, 6}},   {9, {0, 9}},  {10, {0, 10}},
                                                {11, {0, 11}}, {12, {0, 12}}, {13, {0, 13}}}));
    EXPECT_EQ(Flatten(config.VarCfg()), (Ranges{{0, {1, 2}}, {1, {3, 4}}, {2, {5, 6}}}));
    EXPECT_EQ(Flatten(config.MacVarCfg()), (Ranges{{1, {500, 599}}}));

    // With the file gone, a second Read still succeeds and SetDefaults changes nothing: MaxConn
    // stays 30, the macro range survives and no defaults text is appended.
    fs::remove("ServerConfig.xml");
    EXPECT_TRUE(config.Read());
    config.SetDefaults();
    EXPECT_EQ(config.ResultText(), kReadOk);
    EXPECT_EQ(config.MaxConn(), 30u);
    EXPECT_EQ(Flatten(config.MacVarCfg()), (Ranges{{1, {500, 599}}}));
}

// Files that cannot be used: the read fails with its text and the start-up writes the default file,
// keeping an address or port found before the network settings proved incomplete.
TEST_F(NetServiceConfigTest, UnusableFilesAreReplaced) {
    // Fetched once, because several cases expect this machine's own address in the rewritten file.
    const std::string localIp = NetServiceConfig::GetLocalIp();
    struct Case {
        const char* name;
        std::string text;
        std::string failure;
        std::string ip;
        uint16_t port;
    };
    // NetConfig is taken only as LocalIp first and Port second. Port first keeps neither value,
    // LocalIp alone keeps the address, and Port after another first attribute keeps the port.
    // SetDefaults then leaves a kept value in place.
    ConfigXml portFirst;
    portFirst.net = R"(<NetConfig Port="10002" LocalIp="10.1.2.3" />)";
    ConfigXml ipOnly;
    ipOnly.net = R"(<NetConfig LocalIp="10.9.9.9" />)";
    ConfigXml portSecond;
    portSecond.net = R"(<NetConfig Address="10.9.9.9" Port="123" />)";
    ConfigXml noNet;
    noNet.net = "";
    // TinyXML refuses an element that repeats an attribute, so such a file is not XML to it.
    ConfigXml duplicate;
    duplicate.net = R"(<NetConfig LocalIp="10.1.2.3" Port="1" Port="2" />)";
    const std::vector<Case> cases = {
        {"not XML", "<ServerConfig><NetConfig", kReadFailed, localIp, 10001},
        {"duplicate attribute", duplicate.Text(), kReadFailed, localIp, 10001},
        {"no root element", "<?xml version=\"1.0\" ?>\n<!-- nothing -->\n", kNoRoot, localIp, 10001},
        {"wrong root", "<Config><NetConfig LocalIp=\"10.1.2.3\" Port=\"10002\" /></Config>", kNoRoot, localIp,
         10001},
        {"no NetConfig", noNet.Text(), kNoNet, localIp, 10001},
        {"Port before LocalIp", portFirst.Text(), kNoNet, localIp, 10001},
        {"LocalIp without Port", ipOnly.Text(), kNoNet, "10.9.9.9", 10001},
        {"Port after another attribute", portSecond.Text(), kNoNet, localIp, 123},
        // TinyXML steps over a UTF-8 sequence by the length of its first byte, past the end of a
        // text that stops inside one: such a file must be refused without reading beyond it.
        {"ends inside a UTF-8 sequence of a value", "<ServerConfig><NetConfig LocalIp=\"10.1.2.3\" Port=\"80\xC9",
         kReadFailed, localIp, 10001},
        {"ends inside a UTF-8 sequence of a name", "<ServerConfig><NetConfig LocalIp=\"10.1.2.3\" Port=\"80\" /><R\xDA",
         kReadFailed, localIp, 10001},
    };
    // Each case uses a new config object, but the file is the one the previous case wrote,
    // replaced here by WriteFile.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(c.text);
        NetServiceConfig config;
        EXPECT_FALSE(config.Read());
        config.SetDefaults();
        config.Write();
        EXPECT_EQ(config.ResultText(), c.failure + kDefaults + kWritten);
        EXPECT_EQ(config.Ip(), c.ip);
        EXPECT_EQ(config.Port(), c.port);
        EXPECT_EQ(Flatten(config.RegCfg()), kDefaultRegs);
        std::string expected = DefaultFile(c.ip);
        // 10001 occurs only in the Port attribute of the default file, so this swaps in the kept
        // port.
        expected.replace(expected.find("10001"), 5, std::to_string(c.port));
        EXPECT_EQ(ReadFile(), expected);
    }
}

TEST_F(NetServiceConfigTest, PortIsReadAsAnIntegerKeptIn16Bits) {
    const std::vector<std::pair<std::string, uint16_t>> cases = {
        {"10002", 10002}, {" +8080x", 8080}, {"65537", 1}, {"-1", 65535}, {"abc", 0}};
    for (const auto& [text, port] : cases) {
        SCOPED_TRACE(text);
        ConfigXml xml;
        xml.net = R"(<NetConfig LocalIp="10.1.2.3" Port=")" + text + R"(" />)";
        WriteFile(xml.Text());
        NetServiceConfig config;
        EXPECT_TRUE(config.Read());
        EXPECT_EQ(config.Port(), port);
    }
}

TEST_F(NetServiceConfigTest, CoreUseAcceptsHexadecimalZeroToFifteen) {
    struct Case {
        std::string element;
        uint32_t mask;
        std::string text;
    };
    // Hex digits are accepted with or without 0x and after leading spaces, but only if the value
    // is 0 to 15. 0x10 and 1f (31) exceed that, and negative, empty, overflowing or non-hex text
    // is refused, as is CoreUse when it is not the first attribute. Each refusal keeps 1 and adds
    // kCpu before kReadOk.
    const std::vector<Case> cases = {
        {R"(<CPUCoreConfig CoreUse="0xF" />)", 15, ""},
        {R"(<CPUCoreConfig CoreUse="0" />)", 0, ""},
        {R"(<CPUCoreConfig CoreUse=" a" />)", 10, ""},
        {R"(<CPUCoreConfig CoreUse="0x10" />)", 1, kCpu},
        {R"(<CPUCoreConfig CoreUse="1f" />)", 1, kCpu},
        {R"(<CPUCoreConfig CoreUse="-1" />)", 1, kCpu},
        {R"(<CPUCoreConfig CoreUse="xyz" />)", 1, kCpu},
        {R"(<CPUCoreConfig CoreUse="" />)", 1, kCpu},
        {R"(<CPUCoreConfig CoreUse="0x1000000000000000000" />)", 1, kCpu},
        {R"(<CPUCoreConfig Mask="1" CoreUse="2" />)", 1, kCpu},
        {"", 1, kCpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        ConfigXml xml;
        xml.cpu = c.element;
        WriteFile(xml.Text());
        NetServiceConfig config;
        EXPECT_TRUE(config.Read());
        EXPECT_EQ(config.CoreUse(), c.mask);
        EXPECT_EQ(config.ResultText(), c.text + kReadOk);
    }
}

TEST_F(NetServiceConfigTest, IntervalOutsideThirtyToThousandFallsBackTo300) {
    const std::string noNode = "获取取值时间间隔节点失败！已按默认值(300ms)设置。\r\n";
    const std::string noAttribute = "获取取值时间间隔属性失败！已按默认值(300ms)设置。\r\n";
    struct Case {
        std::string element;
        uint32_t interval;
        std::string text;
    };
    // Both 30 and 1000 are kept, so the limits are inclusive; -5 takes the above-1000 text and abc
    // the below-30 one. The attribute counts only when it comes first, so Period first gives the
    // missing-attribute text even though Interval follows.
    const std::vector<Case> cases = {
        {R"(<IntervalConfig Interval="30" />)", 30, ""},
        {R"(<IntervalConfig Interval="1000" />)", 1000, ""},
        {R"(<IntervalConfig Interval="29" />)", 300, kBelow30},
        {R"(<IntervalConfig Interval="1001" />)", 300, kAbove1000},
        {R"(<IntervalConfig Interval="-5" />)", 300, kAbove1000},
        {R"(<IntervalConfig Interval="abc" />)", 300, kBelow30},
        {R"(<IntervalConfig Period="50" Interval="50" />)", 300, noAttribute},
        {R"(<IntervalConfig />)", 300, noAttribute},
        {"", 300, noNode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        ConfigXml xml;
        xml.interval = c.element;
        WriteFile(xml.Text());
        NetServiceConfig config;
        EXPECT_TRUE(config.Read());
        EXPECT_EQ(config.Interval(), c.interval);
        EXPECT_EQ(config.ResultText(), c.text + kReadOk);
    }
}

TEST_F(NetServiceConfigTest, CommConfigTakesItsAttributesInAnyPosition) {
    // Attributes are looked up by name in any position, and each missing one defaults to 20; a
    // missing element adds no text at all.
    const std::vector<std::tuple<std::string, uint32_t, uint32_t>> cases = {
        {R"(<CommConfig Other="1" MaxThread="7" MaxConn="50" />)", 50, 7},
        {R"(<CommConfig MaxThread="9" />)", 20, 9},
        {"", 20, 20},
    };
    for (const auto& [element, maxConn, maxThread] : cases) {
        SCOPED_TRACE(element);
        ConfigXml xml;
        xml.comm = element;
        WriteFile(xml.Text());
        NetServiceConfig config;
        EXPECT_TRUE(config.Read());
        EXPECT_EQ(config.MaxConn(), maxConn);
        EXPECT_EQ(config.MaxThread(), maxThread);
        EXPECT_EQ(config.ResultText(), kReadOk);
    }
}

TEST_F(NetServiceConfigTest, RangesAreCheckedClampedOrDropped) {
    struct Case {
        const char* name;
        std::function<void(ConfigXml&)> edit;
        std::string text;
        int32_t key;
        bool stored;
        std::pair<int32_t, int32_t> range;
        bool variable;
    };
    // Each helper returns an edit that replaces the first occurrence of from, which must be
    // present in the section.
    auto reg = [](const std::string& from, const std::string& to) {
        return [from, to](ConfigXml& xml) { xml.regs.replace(xml.regs.find(from), from.size(), to); };
    };
    auto var = [](const std::string& from, const std::string& to) {
        return [from, to](ConfigXml& xml) { xml.vars.replace(xml.vars.find(from), from.size(), to); };
    };
    const std::string regX = R"(<RegX startNo="0" endNo="1" />)";
    const std::string regB = R"(<RegB startNo="0" endNo="6" />)";
    const std::string varChan = R"(<VarChan startNo="3" endNo="4" />)";
    // A start below 0 becomes 0 and an end past the type's maximum becomes that maximum, each with
    // its own text, while a start above the end drops the key. The order check runs before
    // clamping, so 600 to 700 is stored as 600 to 511. Only the first child of a name is read, and
    // a child missing an attribute, or missing entirely, drops its key.
    const std::vector<Case> cases = {
        {"clamped both ends", reg(regX, R"(<RegX endNo="600" startNo="-5" />)"),
         "X寄存器起始索引小于0，已按0进行设置。\r\nX寄存器终止索引超出范围，已按最大值进行设置。\r\n", 0, true,
         {0, 511}, false},
        {"reversed", reg(regX, R"(<RegX startNo="100" endNo="50" />)"), "取消X寄存器订阅！\r\n", 0, false, {}, false},
        {"past the end, checked before clamping", reg(regX, R"(<RegX startNo="600" endNo="700" />)"),
         "X寄存器终止索引超出范围，已按最大值进行设置。\r\n", 0, true, {600, 511}, false},
        {"B clamped to its own count", reg(regB, R"(<RegB startNo="0" endNo="5000" />)"),
         "B寄存器终止索引超出范围，已按最大值进行设置。\r\n", 7, true, {0, 1721}, false},
        {"second RegX ignored", reg(regX, regX + R"(<RegX startNo="5" endNo="6" />)"), "", 0, true, {0, 1}, false},
        {"attribute missing", reg(regB, R"(<RegB startNo="0" />)"),
         "获取B寄存器属性节点失败！取消B寄存器订阅。\r\n", 7, false, {}, false},
        {"element missing", reg(regB, ""), "获取B寄存器属性节点失败！取消B寄存器订阅。\r\n", 7, false, {}, false},
        {"channel variables clamped", var(varChan, R"(<VarChan startNo="-1" endNo="8000" />)"),
         "通道变量起始索引小于0，已按0进行设置。\r\n通道变量终止索引超出范围，已按最大值进行设置。\r\n", 1, true,
         {0, 7999}, true},
        {"axis variables reversed", var(R"(startNo="1" endNo="2")", R"(startNo="2" endNo="1")"),
         "取消轴变量订阅！\r\n", 0, false, {}, true},
        {"system variables missing", var(R"(<VarSys startNo="5" endNo="6" />)", ""),
         "获取系统变量属性节点失败！取消系统变量订阅。\r\n", 2, false, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigXml xml;
        c.edit(xml);
        WriteFile(xml.Text());
        NetServiceConfig config;
        EXPECT_TRUE(config.Read());
        EXPECT_EQ(config.ResultText(), c.text + kReadOk);
        // Variables have 3 keys and registers 13, one fewer when the case drops its key.
        const NetConfigTable& table = c.variable ? config.VarCfg() : config.RegCfg();
        EXPECT_EQ(table.size(), (c.variable ? 3u : 13u) - (c.stored ? 0 : 1));
        const auto found = table.find(c.key);
        ASSERT_EQ(found != table.end(), c.stored);
        if (c.stored) {
            EXPECT_EQ(found->second.GetStart(), c.range.first);
            EXPECT_EQ(found->second.GetEnd(), c.range.second);
        }
    }
}

TEST_F(NetServiceConfigTest, MissingSectionsDropTheirRanges) {
    ConfigXml xml;
    xml.regs = "";
    xml.vars = "";
    xml.macVars = "";
    WriteFile(xml.Text());
    NetServiceConfig config;
    EXPECT_TRUE(config.Read());
    // Each missing section adds its own text, in the order registers, variables, macro variables.
    // Read still succeeds, with all three tables empty.
    EXPECT_EQ(config.ResultText(), "获取寄存器配置节点失败！取消寄存器订阅。\r\n"
                                   "获取变量配置节点失败！取消变量订阅。\r\n"
                                   "获取用户宏变量配置节点失败！取消用户宏变量订阅。\r\n" +
                                       kReadOk);
    EXPECT_TRUE(config.RegCfg().empty());
    EXPECT_TRUE(config.VarCfg().empty());
    EXPECT_TRUE(config.MacVarCfg().empty());
}

TEST_F(NetServiceConfigTest, RefusedMacroRangeClearsTheRangesBeforeIt) {
    const std::string missing = "获取用户宏变量配置属性失败！取消用户宏变量订阅。\r\n";
    struct Case {
        std::string children;
        std::string text;
        Ranges ranges;
    };
    // Legal ranges lie inside [500, 999] or [50000, 54999] and are keyed from 1. A range crossing
    // or outside both clears every range stored before it, and later ones start again at key 1, as
    // 54000 to 54999 shows. A child missing an attribute is skipped with its text, other child
    // names are ignored, and attributes may come in either order.
    const std::vector<Case> cases = {
        {R"(<MacVar startNo="600" endNo="800" /><MacVar startNo="50000" endNo="54999" />)", "",
         {{1, {600, 800}}, {2, {50000, 54999}}}},
        {R"(<MacVar startNo="500" endNo="999" /><MacVar startNo="600" endNo="1200" />)", kMacIllegal, {}},
        {R"(<MacVar startNo="500" endNo="600" /><MacVar startNo="999" endNo="50000" />)"
         R"(<MacVar startNo="54000" endNo="54999" />)",
         kMacIllegal, {{1, {54000, 54999}}}},
        {R"(<MacVar startNo="499" endNo="600" />)", kMacIllegal, {}},
        {R"(<MacVar startNo="600" /><Other /><MacVar endNo="700" startNo="650" />)", missing, {{1, {650, 700}}}},
        {"", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        ConfigXml xml;
        xml.macVars = "<MacVarConfig>" + c.children + "</MacVarConfig>";
        WriteFile(xml.Text());
        NetServiceConfig config;
        EXPECT_TRUE(config.Read());
        EXPECT_EQ(config.ResultText(), c.text + kReadOk);
        EXPECT_EQ(Flatten(config.MacVarCfg()), c.ranges);
    }
}

TEST_F(NetServiceConfigTest, FailedWriteIsReported) {
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> cases = {
        // A working folder that no longer exists cannot take the file, whoever runs the test.
        {"working folder removed", [](const fs::path& dir) { fs::remove_all(dir); }},
        {"folder in place of the file", [](const fs::path&) { fs::create_directory("ServerConfig.xml"); }},
    };
    for (const auto& [name, prepare] : cases) {
        SCOPED_TRACE(name);
        // The previous case removed the folder at its end, so each case recreates and enters it
        // first.
        fs::create_directories(dir_);
        fs::current_path(dir_);
        prepare(dir_);
        NetServiceConfig config;
        GetConfig(config);
        // Read fails too, because the file is absent or is a folder, so both cases give the same
        // three texts. The defaults stay in memory despite the failed write.
        EXPECT_EQ(config.ResultText(), kReadFailed + kDefaults + kWriteFailed);
        EXPECT_EQ(Flatten(config.RegCfg()), kDefaultRegs);
        fs::current_path(home_);
        fs::remove_all(dir_);
    }
}

TEST(GlobalConfig, IsOneObjectForTheWholeProcess) {
    GlobalConfig& config = GlobalConfig::GetInstance();
    // GetInstance returns one object, and GetConfig gives that same object seen as its
    // NetServiceConfig base.
    EXPECT_EQ(&config, &GlobalConfig::GetInstance());
    EXPECT_EQ(&config.GetConfig(), static_cast<NetServiceConfig*>(&config));
}
