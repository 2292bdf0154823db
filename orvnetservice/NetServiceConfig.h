#pragma once
// The server's settings from "./ServerConfig.xml": its own address towards the controllers, the CPU
// mask, the polling interval, the messaging limits and the ranges the pollers ask the controllers
// for. Read once at start on one thread; afterwards the tables are read by many threads without a
// lock, so readers look ranges up with find() and never insert.
#include <cstdint>
#include <map>
#include <string>

class TiXmlElement;

// One inclusive index range.
class NetConfigItem {
public:
    NetConfigItem() = default;
    NetConfigItem(int32_t start, int32_t end) : startNo(start), endNo(end) {}

    int32_t GetStart() const { return startNo; }
    int32_t GetEnd() const { return endNo; }
    void SetStart(int32_t start) { startNo = start; }
    void SetEnd(int32_t end) { endNo = end; }

private:
    int32_t startNo = 0;
    int32_t endNo = 0;
};

// Register type code (X 0, Y 1, F 2, G 3, R 4, W 5, D 6, B 7, I 9, Q 10, K 11, T 12, C 13), variable
// type code (0 axis, 1 channel, 2 system) or running macro-variable key to its range.
using NetConfigTable = std::map<int32_t, NetConfigItem>;

class NetServiceConfig {
public:
    NetServiceConfig();

    // True when the settings are usable: read now, or read or defaulted before.
    bool Read();
    // Fills whatever has not been read with the defaults; does nothing once read.
    void SetDefaults();
    // Writes the file from the current settings.
    void Write();

    // The local host's first IPv4 address as dotted text, empty when there is none.
    static std::string GetLocalIp();

    std::string Ip() const { return localIp; }
    uint16_t Port() const { return port; }
    uint32_t CoreUse() const { return coreUse; }
    uint32_t MaxConn() const { return maxConn; }
    uint32_t MaxThread() const { return maxThread; }
    uint32_t Interval() const { return interval; }
    // Every report text, in the order it happened.
    std::string ResultText() const { return resultText; }

    const NetConfigTable& RegCfg() const { return regCfg; }
    const NetConfigTable& VarCfg() const { return varCfg; }
    const NetConfigTable& MacVarCfg() const { return macVarCfg; }

private:
    bool GetRangeAttributes(const TiXmlElement* element, NetConfigItem& range) const;
    bool IsAvailable(NetConfigItem& range, uint32_t count, const std::string& name);
    bool SetRegCfg(int32_t type, const NetConfigItem& range);
    bool SetVarCfg(int32_t type, const NetConfigItem& range);
    bool CheckMacVarCfg(const NetConfigItem& range);

    bool ReadNetConfig(const TiXmlElement* root);
    void ReadCoreUse(const TiXmlElement* root);
    void ReadInterval(const TiXmlElement* root);
    void ReadCommConfig(const TiXmlElement* root);
    void ReadRegConfig(const TiXmlElement* root);
    void ReadVarConfig(const TiXmlElement* root);
    void ReadMacVarConfig(const TiXmlElement* root);

    std::string localIp;
    uint16_t port = 10001;
    std::string resultText;
    std::string coreUseText = "0x01";
    uint32_t coreUse = 1;
    uint32_t maxConn = 20;
    uint32_t maxThread = 20;
    bool readDone = false;
    uint32_t interval = 300;
    uint32_t intervalMin = 30;
    uint32_t intervalDefault = 300;
    uint32_t intervalMax = 1000;
    uint32_t maxConnDefault = 20;
    uint32_t maxThreadDefault = 20;
    std::string fileName = "./ServerConfig.xml";
    NetConfigItem macVarLimits[2] = {{500, 999}, {50000, 54999}};
    // Register counts in file order: X, Y, R, F, G, B, W, D, I, Q, K, T, C.
    uint32_t regCount[13] = {512, 512, 2048, 3728, 3728, 1722, 256, 256, 128, 128, 128, 512, 512};
    // Axis, channel and system variable counts.
    uint32_t varCount[3] = {3200, 8000, 10000};
    NetConfigTable regCfg;
    NetConfigTable varCfg;
    NetConfigTable macVarCfg;
};

// The process-wide configuration, created on first use and never destroyed.
class GlobalConfig : public NetServiceConfig {
public:
    static GlobalConfig& GetInstance();
    NetServiceConfig& GetConfig() { return *this; }

private:
    GlobalConfig() = default;
};
