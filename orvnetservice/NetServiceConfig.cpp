#include "orvnetservice/NetServiceConfig.h"

#include "platform/LocalIp.h"

#include <sys/stat.h>
#include <tinyxml.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>

namespace {

struct RegElement {
    const char* letter;
    int32_t code;
};

// The register children in file order, which is not the order of their type codes; the counts in
// NetServiceConfig::regCount follow the same order.
constexpr RegElement kRegElements[13] = {
    {"X", 0}, {"Y", 1}, {"R", 4}, {"F", 2}, {"G", 3}, {"B", 7}, {"W", 5},
    {"D", 6}, {"I", 9}, {"Q", 10}, {"K", 11}, {"T", 12}, {"C", 13},
};

struct VarElement {
    const char* element;
    int32_t code;
    const char* name;
};

// The variable children in file order; the counts in NetServiceConfig::varCount follow it.
constexpr VarElement kVarElements[3] = {
    {"VarAxis", 0, "轴变量"},
    {"VarChan", 1, "通道变量"},
    {"VarSys", 2, "系统变量"},
};

// Decimal text as atoi reads it (blanks, sign, leading digits, 0 without any), saturated to 32 bits.
int32_t ToInt(const char* text) {
    const long long value = std::strtoll(text, nullptr, 10);
    if (value > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// A CPU mask written in hexadecimal ("0x" allowed); only 0 to 15 count.
bool ParseCoreUse(const char* text, uint32_t& mask) {
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text, &end, 16);
    if (end == text || errno == ERANGE || value < 0 || value > 15) {
        return false;
    }
    mask = static_cast<uint32_t>(value);
    return true;
}

// TinyXML steps over a UTF-8 sequence by the length its first byte announces, also when the text
// ends inside it; so many zero bytes follow the text that such a step stays within it.
constexpr size_t kTextPadding = 4;

// Only a regular file is read: on a folder a size probe yields a huge length. The text is handed to
// TinyXML with its line ends made "\n", as TinyXML's own loader does, and zero padding after it.
bool LoadDocument(const std::string& fileName, TiXmlDocument& document) {
    FILE* file = std::fopen(fileName.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    struct stat status {};
    bool read = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
    std::string raw;
    char chunk[4096];
    size_t n = sizeof chunk;
    while (read && n == sizeof chunk) {
        n = std::fread(chunk, 1, sizeof chunk, file);
        raw.append(chunk, n);
        read = std::ferror(file) == 0;
    }
    std::fclose(file);
    if (!read || raw.empty()) {
        return false;
    }
    std::string text;
    text.reserve(raw.size() + kTextPadding);
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\r') {
            text += raw[i];
            continue;
        }
        text += '\n';
        if (i + 1 < raw.size() && raw[i + 1] == '\n')
            ++i;
    }
    text.append(kTextPadding, '\0');
    document.Parse(text.c_str(), nullptr, TIXML_DEFAULT_ENCODING);
    return !document.Error();
}

bool NameIs(const TiXmlAttribute* attribute, const char* name) {
    return attribute != nullptr && attribute->NameTStr() == name;
}

TiXmlElement* AddElement(TiXmlNode* parent, const char* name) {
    auto* element = new TiXmlElement(name);
    parent->LinkEndChild(element);
    return element;
}

void AddRange(TiXmlNode* parent, const std::string& name, const NetConfigItem& range) {
    TiXmlElement* element = AddElement(parent, name.c_str());
    element->SetAttribute("startNo", range.GetStart());
    element->SetAttribute("endNo", range.GetEnd());
}

}  // namespace

NetServiceConfig::NetServiceConfig() : localIp(GetLocalIp()) {}

std::string NetServiceConfig::GetLocalIp() {
    return platform::FirstLocalIpv4Address();
}

bool NetServiceConfig::Read() {
    if (readDone) {
        return true;
    }
    TiXmlDocument document;
    if (!LoadDocument(fileName, document)) {
        resultText += "读取配置文件ServerConfig.xml失败！\r\n";
        return false;
    }
    const TiXmlElement* root = document.RootElement();
    if (root == nullptr || root->ValueStr() != "ServerConfig") {
        resultText += "获取配置文件根节点ServerConfig失败！\r\n";
        return false;
    }
    if (!ReadNetConfig(root)) {
        resultText += "获取网络配置失败！\r\n";
        return false;
    }
    ReadCoreUse(root);
    ReadInterval(root);
    ReadCommConfig(root);
    ReadRegConfig(root);
    ReadVarConfig(root);
    ReadMacVarConfig(root);
    resultText += "读取配置文件ServerConfig.xml成功。\r\n";
    readDone = true;
    return true;
}

// LocalIp must come first and Port second; a value found before the element proves incomplete is kept.
bool NetServiceConfig::ReadNetConfig(const TiXmlElement* root) {
    const TiXmlElement* element = root->FirstChildElement("NetConfig");
    if (element == nullptr) {
        return false;
    }
    const TiXmlAttribute* attribute = element->FirstAttribute();
    bool ipFound = false;
    if (NameIs(attribute, "LocalIp")) {
        localIp = attribute->ValueStr();
        ipFound = true;
    }
    if (attribute != nullptr) {
        attribute = attribute->Next();
    }
    bool portFound = false;
    if (NameIs(attribute, "Port")) {
        port = static_cast<uint16_t>(ToInt(attribute->Value()));
        portFound = true;
    }
    return ipFound && portFound;
}

void NetServiceConfig::ReadCoreUse(const TiXmlElement* root) {
    const TiXmlElement* element = root->FirstChildElement("CPUCoreConfig");
    const TiXmlAttribute* attribute = element != nullptr ? element->FirstAttribute() : nullptr;
    if (NameIs(attribute, "CoreUse") && ParseCoreUse(attribute->Value(), coreUse)) {
        return;
    }
    coreUse = 1;
    resultText += "获取CPU核心配置失败！已按默认值配置。\r\n";
}

void NetServiceConfig::ReadInterval(const TiXmlElement* root) {
    const TiXmlElement* element = root->FirstChildElement("IntervalConfig");
    if (element == nullptr) {
        resultText += "获取取值时间间隔节点失败！已按默认值(300ms)设置。\r\n";
        return;
    }
    const TiXmlAttribute* attribute = element->FirstAttribute();
    if (!NameIs(attribute, "Interval")) {
        resultText += "获取取值时间间隔属性失败！已按默认值(300ms)设置。\r\n";
        return;
    }
    // Compared as unsigned: a negative value counts as too large.
    interval = static_cast<uint32_t>(ToInt(attribute->Value()));
    if (interval < intervalMin) {
        interval = intervalDefault;
        resultText += "取值间隔时间小于30，已按默认值(300ms)进行设置。\r\n";
    }
    if (interval > intervalMax) {
        interval = intervalDefault;
        resultText += "取值间隔时间大于1000，已按默认值(300ms)进行设置。\r\n";
    }
}

void NetServiceConfig::ReadCommConfig(const TiXmlElement* root) {
    const TiXmlElement* element = root->FirstChildElement("CommConfig");
    if (element == nullptr) {
        return;
    }
    for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        if (NameIs(attribute, "MaxConn")) {
            maxConn = static_cast<uint32_t>(ToInt(attribute->Value()));
        } else if (NameIs(attribute, "MaxThread")) {
            maxThread = static_cast<uint32_t>(ToInt(attribute->Value()));
        }
    }
}

void NetServiceConfig::ReadRegConfig(const TiXmlElement* root) {
    const TiXmlElement* config = root->FirstChildElement("RegConfig");
    if (config == nullptr) {
        resultText += "获取寄存器配置节点失败！取消寄存器订阅。\r\n";
        return;
    }
    for (size_t i = 0; i < std::size(kRegElements); ++i) {
        const std::string letter = kRegElements[i].letter;
        const TiXmlElement* element = config->FirstChildElement("Reg" + letter);
        NetConfigItem range;
        if (element == nullptr || !GetRangeAttributes(element, range)) {
            resultText += "获取" + letter + "寄存器属性节点失败！取消" + letter + "寄存器订阅。\r\n";
            continue;
        }
        if (IsAvailable(range, regCount[i], letter + "寄存器")) {
            SetRegCfg(kRegElements[i].code, range);
        }
    }
}

void NetServiceConfig::ReadVarConfig(const TiXmlElement* root) {
    const TiXmlElement* config = root->FirstChildElement("VarConfig");
    if (config == nullptr) {
        resultText += "获取变量配置节点失败！取消变量订阅。\r\n";
        return;
    }
    for (size_t i = 0; i < std::size(kVarElements); ++i) {
        const std::string name = kVarElements[i].name;
        const TiXmlElement* element = config->FirstChildElement(kVarElements[i].element);
        NetConfigItem range;
        if (element == nullptr || !GetRangeAttributes(element, range)) {
            resultText += "获取" + name + "属性节点失败！取消" + name + "订阅。\r\n";
            continue;
        }
        if (IsAvailable(range, varCount[i], name)) {
            SetVarCfg(kVarElements[i].code, range);
        }
    }
}

void NetServiceConfig::ReadMacVarConfig(const TiXmlElement* root) {
    const TiXmlElement* config = root->FirstChildElement("MacVarConfig");
    if (config == nullptr) {
        resultText += "获取用户宏变量配置节点失败！取消用户宏变量订阅。\r\n";
        return;
    }
    for (const TiXmlElement* element = config->FirstChildElement("MacVar"); element != nullptr;
         element = element->NextSiblingElement("MacVar")) {
        NetConfigItem range;
        if (!GetRangeAttributes(element, range)) {
            resultText += "获取用户宏变量配置属性失败！取消用户宏变量订阅。\r\n";
        } else if (!CheckMacVarCfg(range)) {
            resultText +=
                "非法的用户宏变量配置！本次配置将不会生效！请重新设置到[500, 999]区间或者[50000, 54999]区间。\r\n";
        }
    }
}

bool NetServiceConfig::GetRangeAttributes(const TiXmlElement* element, NetConfigItem& range) const {
    range = NetConfigItem();
    bool startFound = false;
    bool endFound = false;
    for (const TiXmlAttribute* attribute = element->FirstAttribute(); attribute != nullptr;
         attribute = attribute->Next()) {
        if (NameIs(attribute, "startNo")) {
            range.SetStart(ToInt(attribute->Value()));
            startFound = true;
        } else if (NameIs(attribute, "endNo")) {
            range.SetEnd(ToInt(attribute->Value()));
            endFound = true;
        }
    }
    return startFound && endFound;
}

// The order is deliberate: a reversed range is refused before clamping, so a range lying wholly
// past the last index is kept with its end clamped below its start, and the pollers skip it.
bool NetServiceConfig::IsAvailable(NetConfigItem& range, uint32_t count, const std::string& name) {
    if (range.GetStart() > range.GetEnd()) {
        resultText += "取消" + name + "订阅！\r\n";
        return false;
    }
    if (range.GetStart() < 0) {
        range.SetStart(0);
        resultText += name + "起始索引小于0，已按0进行设置。\r\n";
    }
    const int64_t last = static_cast<int64_t>(count) - 1;
    if (range.GetEnd() > last) {
        range.SetEnd(static_cast<int32_t>(last));
        resultText += name + "终止索引超出范围，已按最大值进行设置。\r\n";
    }
    return true;
}

bool NetServiceConfig::SetRegCfg(int32_t type, const NetConfigItem& range) {
    regCfg[type] = range;
    return true;
}

bool NetServiceConfig::SetVarCfg(int32_t type, const NetConfigItem& range) {
    varCfg[type] = range;
    return true;
}

// A refused range drops every range read before it; the ranges after it start again from key 1.
bool NetServiceConfig::CheckMacVarCfg(const NetConfigItem& range) {
    for (const NetConfigItem& limit : macVarLimits) {
        if (range.GetStart() >= limit.GetStart() && range.GetStart() <= limit.GetEnd() &&
            range.GetEnd() >= limit.GetStart() && range.GetEnd() <= limit.GetEnd()) {
            const auto key = static_cast<int32_t>(macVarCfg.size() + 1);
            macVarCfg[key] = range;
            return true;
        }
    }
    macVarCfg.clear();
    return false;
}

void NetServiceConfig::SetDefaults() {
    if (readDone) {
        return;
    }
    for (size_t i = 0; i < std::size(kRegElements); ++i) {
        regCfg.emplace(kRegElements[i].code, NetConfigItem(0, static_cast<int32_t>(regCount[i]) - 1));
    }
    for (size_t i = 0; i < std::size(kVarElements); ++i) {
        varCfg.emplace(kVarElements[i].code, NetConfigItem(0, static_cast<int32_t>(varCount[i]) - 1));
    }
    macVarCfg.emplace(0, macVarLimits[0]);
    macVarCfg.emplace(1, macVarLimits[1]);
    resultText += "已按默认配置设置适配器。\r\n";
    maxConn = maxConnDefault;
    maxThread = maxThreadDefault;
    readDone = true;
}

void NetServiceConfig::Write() {
    TiXmlDocument document;
    document.LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
    TiXmlElement* root = AddElement(&document, "ServerConfig");

    TiXmlElement* net = AddElement(root, "NetConfig");
    net->SetAttribute("LocalIp", localIp);
    net->SetAttribute("Port", port);
    AddElement(root, "CPUCoreConfig")->SetAttribute("CoreUse", coreUseText);
    AddElement(root, "IntervalConfig")->SetAttribute("Interval", static_cast<int>(intervalDefault));
    TiXmlElement* comm = AddElement(root, "CommConfig");
    comm->SetAttribute("MaxConn", static_cast<int>(maxConnDefault));
    comm->SetAttribute("MaxThread", static_cast<int>(maxThreadDefault));

    // A type without a range is left out, so reading the file back polls it no more than now.
    TiXmlElement* regs = AddElement(root, "RegConfig");
    for (const RegElement& reg : kRegElements) {
        const auto found = regCfg.find(reg.code);
        if (found != regCfg.end()) {
            AddRange(regs, std::string("Reg") + reg.letter, found->second);
        }
    }
    TiXmlElement* vars = AddElement(root, "VarConfig");
    for (const VarElement& var : kVarElements) {
        const auto found = varCfg.find(var.code);
        if (found != varCfg.end()) {
            AddRange(vars, var.element, found->second);
        }
    }
    TiXmlElement* macVars = AddElement(root, "MacVarConfig");
    for (const auto& entry : macVarCfg) {
        AddRange(macVars, "MacVar", entry.second);
    }

    // The printer's own check misses a failed final flush, so the close is checked as well.
    FILE* file = std::fopen(fileName.c_str(), "w");
    bool saved = file != nullptr && document.SaveFile(file);
    if (file != nullptr && std::fclose(file) != 0) {
        saved = false;
    }
    resultText += saved ? "重新生成配置文件ServerConfig.xml。\r\n"
                        : "重新生成配置文件ServerConfig.xml失败！\r\n";
}

GlobalConfig& GlobalConfig::GetInstance() {
    // Never destroyed: threads may still read the settings while the process ends.
    static GlobalConfig* const instance = new GlobalConfig;
    return *instance;
}
