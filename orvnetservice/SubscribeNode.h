#pragma once
// Subscription nodes: one item of one controller that clients subscribe to. A node knows its
// request frame, the key under which the machine's subscription map keeps it and, once an answer
// has been stored into it, the item's latest value.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "orvnetservice/MachineAddress.h"
#include "orvnetservice/NetMsg.h"

// Result of GetData while a node has not received an answer yet.
constexpr int32_t SUBSCRIBE_NO_DATA = 1002;

// Separator between the class name and each parameter of a key.
extern const char* const SUBSCRIBE_KEY_SEPARATOR;

class SubscribeNode {
public:
    virtual ~SubscribeNode() = default;
    SubscribeNode& operator=(const SubscribeNode&) = delete;

    // Sends the item's request frame to the controller; the base sends nothing.
    virtual void Request(MachineAddress address) const;
    // Hands the kept value to out, a node of the same kind: 0, or 1002 while there is none.
    // The base copies nothing and answers 0.
    virtual int32_t GetData(SubscribeNode* out) const;
    // Takes the kept value of fresh, a node of the same kind built from an answer.
    virtual void OnUpdate(const SubscribeNode* fresh);

    const std::string& GetKey() const { return m_key; }

protected:
    explicit SubscribeNode(std::string key) : m_key(std::move(key)) {}
    SubscribeNode(const SubscribeNode&) = default;

    bool m_hasData = false;

private:
    std::string m_key;
};

namespace subscribe_detail {

std::string MakeKey(const char* className, const int32_t* params, size_t count);
void SendParams(const MachineAddress& address, uint16_t cmd, const int32_t* params, size_t count);

// The parameters of a kind, its key built from them and its request frame: the header, then the
// parameters as 32-bit values in key order.
template <uint16_t Code, size_t N>
class RequestNode : public SubscribeNode {
    static_assert(N <= 3, "a request carries at most three parameters");

public:
    void Request(MachineAddress address) const override {
        SendParams(address, Code, m_params.data(), N);
    }

protected:
    RequestNode(const char* className, const std::array<int32_t, N>& params)
        : SubscribeNode(MakeKey(className, params.data(), N)), m_params(params) {}

private:
    std::array<int32_t, N> m_params;
};

// A kind that keeps a value: GetData and OnUpdate copy it whole. Their node is of this kind: the
// key it was found by begins with the class name.
template <uint16_t Code, size_t N, class Value>
class ValueNode : public RequestNode<Code, N> {
public:
    int32_t GetData(SubscribeNode* out) const override {
        if (!this->m_hasData)
            return SUBSCRIBE_NO_DATA;
        static_cast<ValueNode*>(out)->m_value = m_value;
        return 0;
    }
    void OnUpdate(const SubscribeNode* fresh) override {
        m_value = static_cast<const ValueNode*>(fresh)->m_value;
        this->m_hasData = true;
    }

protected:
    using RequestNode<Code, N>::RequestNode;

    Value m_value{};
};

template <size_t Len>
using Block = std::array<uint8_t, Len>;

}  // namespace subscribe_detail

class DecoderGetDataNode : public subscribe_detail::ValueNode<NET_CMD_DECODER, 1, subscribe_detail::Block<1400>> {
public:
    static constexpr size_t kDataLen = 1400;
    explicit DecoderGetDataNode(int32_t ch) : ValueNode("DecoderGetDataNode", {ch}) {}
    DecoderGetDataNode(const DecoderGetDataNode&) = default;
    void SetValue(const void* src);
    void GetValue(void* dst) const;
};

struct DecoderMstValue {
    std::array<uint8_t, 20> m;
    std::array<uint8_t, 16> s;
    int16_t t;
    int32_t row;
    std::array<uint8_t, 1400> data;
};

class DecoderMstGetDataNode : public subscribe_detail::ValueNode<NET_CMD_DECODER_MST, 1, DecoderMstValue> {
public:
    static constexpr size_t kDataLen = 1400;
    static constexpr size_t kMLen = 20;
    static constexpr size_t kSLen = 16;
    explicit DecoderMstGetDataNode(int32_t ch) : ValueNode("DecoderMstGetDataNode", {ch}) {}
    DecoderMstGetDataNode(const DecoderMstGetDataNode&) = default;
    void SetValue(const void* data, const void* m, const void* s, int16_t t, int32_t row);
    void GetValue(void* data, void* m, void* s, int16_t* t, int32_t* row) const;
};

class FprogGetProgByIdxNode : public subscribe_detail::ValueNode<NET_CMD_PROG_BY_IDX, 1, subscribe_detail::Block<256>> {
public:
    static constexpr size_t kDataLen = 256;
    explicit FprogGetProgByIdxNode(int32_t pindex) : ValueNode("FprogGetProgByIdxNode", {pindex}) {}
    FprogGetProgByIdxNode(const FprogGetProgByIdxNode&) = default;
    void SetValue(const void* src);
    void GetValue(void* dst) const;
};

class LadGetRegLockNode : public subscribe_detail::ValueNode<NET_CMD_LAD_REG_LOCK, 1, subscribe_detail::Block<20>> {
public:
    static constexpr size_t kDataLen = 20;
    explicit LadGetRegLockNode(int32_t index) : ValueNode("LadGetRegLockNode", {index}) {}
    LadGetRegLockNode(const LadGetRegLockNode&) = default;
    void SetValue(const void* src);
    void GetValue(void* dst) const;
};

class LadGetStatusNode : public subscribe_detail::ValueNode<NET_CMD_LAD_STATUS, 3, int32_t> {
public:
    LadGetStatusNode(int32_t cmd, int32_t index, int32_t num) : ValueNode("LadGetStatusNode", {cmd, index, num}) {}
    LadGetStatusNode(const LadGetStatusNode&) = default;
    void SetStatus(int32_t status) { m_value = status; }
    int32_t GetStatus() const { return m_value; }
};

class ToolGetPotAttriNode : public subscribe_detail::ValueNode<NET_CMD_POT_ATTRI, 2, int32_t> {
public:
    ToolGetPotAttriNode(int32_t magNo, int32_t potNo) : ValueNode("ToolGetPotAttriNode", {magNo, potNo}) {}
    ToolGetPotAttriNode(const ToolGetPotAttriNode&) = default;
    void SetAttri(int32_t attri) { m_value = attri; }
    int32_t Attri() const { return m_value; }
};

class ToolGetPotDataBaseNode : public subscribe_detail::ValueNode<NET_CMD_POT_DATA_BASE, 0, int32_t> {
public:
    ToolGetPotDataBaseNode() : ValueNode("ToolGetPotDataBaseNode", {}) {}
    ToolGetPotDataBaseNode(const ToolGetPotDataBaseNode&) = default;
    void SetPotDataBase(int32_t value) { m_value = value; }
    int32_t PotDataBase() const { return m_value; }
};

class ToolMagGetToolNoNode : public subscribe_detail::ValueNode<NET_CMD_MAG_TOOL_NO, 2, int32_t> {
public:
    ToolMagGetToolNoNode(int32_t magNo, int32_t potNo) : ValueNode("ToolMagGetToolNoNode", {magNo, potNo}) {}
    ToolMagGetToolNoNode(const ToolMagGetToolNoNode&) = default;
    void SetToolNo(int32_t toolNo) { m_value = toolNo; }
    int32_t ToolNo() const { return m_value; }
};

// A tool parameter (code 26); it is subscribed and cancelled, its value is never read.
class ToolGetToolParaNode : public subscribe_detail::ValueNode<26, 2, subscribe_detail::Block<8>> {
public:
    ToolGetToolParaNode(int32_t toolNo, int32_t index) : ValueNode("ToolGetToolParaNode", {toolNo, index}) {}
    ToolGetToolParaNode(const ToolGetToolParaNode&) = default;
};

// A verification record as the controller sends it; passed to clients whole.
struct orv_verify {
    uint8_t bytes[13112];
};
static_assert(sizeof(orv_verify) == 13112, "orv_verify is 13112 bytes");

// Its answers go to the machine's verification queue, never into the node.
class VerifyGetDataNode : public subscribe_detail::RequestNode<NET_CMD_VERIFY, 1> {
public:
    explicit VerifyGetDataNode(int32_t ch) : RequestNode("VerifyGetDataNode", {ch}) {}
    VerifyGetDataNode(const VerifyGetDataNode&) = default;
};
