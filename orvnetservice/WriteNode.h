/*
 * Defines the write-node hierarchy: a noncopyable base with a virtual Request, and one subclass
 * per controller write or command that overrides it. Each subclass's constructor stores the
 * client's arguments in fields: fixed-size ValueBlock arrays for binary values, TextArea arrays
 * for bounded texts, std::string for the rest. The node therefore carries everything its frame
 * needs until Request runs later. Subclasses without fields differ only by type, and the type
 * alone selects the frame. The command functions pass QueueWriteResult or QueueWrite a node type
 * together with that node's constructor arguments.
 */
#pragma once
// Write nodes: one object per write or command for a controller. Each holds its arguments and
// builds and sends its request frame when the machine's writer calls Request; the write queue
// owns and destroys it.
#include "orvnetservice/DataUnion.h"
#include "orvnetservice/MachineAddress.h"

#include <boost/noncopyable.hpp>

#include <array>
#include <cstdint>
#include <string>

// Private noncopyable inheritance deletes copy construction and assignment for every node, so a
// node cannot be duplicated by value once it is built.
class WriteNode : private boost::noncopyable {
public:
    // Virtual so that the write queue can destroy a node through a WriteNode pointer and still run
    // the derived destructor, which releases std::string members such as those of PutMessageNode
    // or MdiSetContentNode.
    virtual ~WriteNode() = default;
    // Builds the request frame and sends it once; the send result is not examined.
    virtual void Request(MachineAddress address);

protected:
    // Value blocks come from the client's binary arguments: a shorter block is zero-padded, a
    // longer one cut. Text areas take a zero-terminated text, cut at the area's size.
    template <size_t N>
    using ValueBlock = std::array<uint8_t, N>;
    // TextArea uses char elements and ValueBlock uses uint8_t, so text and binary fields keep
    // distinct types even when their sizes are equal.
    template <size_t N>
    using TextArea = std::array<char, N>;
};

class RegSetValNode : public WriteNode {
public:
    RegSetValNode(int32_t type, int32_t index, int32_t value);
    void Request(MachineAddress address) override;

private:
    int32_t m_type, m_index, m_value;
};

class RegSetBitNode : public WriteNode {
public:
    RegSetBitNode(int32_t type, int32_t index, int32_t bit);
    void Request(MachineAddress address) override;

private:
    int32_t m_type, m_index, m_bit;
};

class RegClrBitNode : public WriteNode {
public:
    RegClrBitNode(int32_t type, int32_t index, int32_t bit);
    void Request(MachineAddress address) override;

private:
    int32_t m_type, m_index, m_bit;
};

class VarSetValNode : public WriteNode {
public:
    VarSetValNode(int32_t type, int32_t no, int32_t index, const std::string& value);
    void Request(MachineAddress address) override;

private:
    int32_t m_type, m_no, m_index;
    // Eight bytes: a 3-byte argument becomes those 3 bytes followed by 5 zero bytes, and a 10-byte
    // argument loses its last 2.
    ValueBlock<8> m_value;
};

class VarSetBitNode : public WriteNode {
public:
    VarSetBitNode(int32_t type, int32_t no, int32_t index, int16_t bit);
    void Request(MachineAddress address) override;

private:
    int32_t m_type, m_no, m_index;
    // Here the bit is an int16_t, but the register bit nodes hold an int32_t, so these variable
    // bit nodes can hold bit numbers up to 32767 at most.
    int16_t m_bit;
};

class VarClrBitNode : public WriteNode {
public:
    VarClrBitNode(int32_t type, int32_t no, int32_t index, int16_t bit);
    void Request(MachineAddress address) override;

private:
    int32_t m_type, m_no, m_index;
    int16_t m_bit;
};

class MacVarSetValNode : public WriteNode {
public:
    MacVarSetValNode(int32_t no, const std::string& value);  // value: one SDataUnion
    void Request(MachineAddress address) override;

private:
    int32_t m_no;
    // Sized by SDataUnion::SIZE, so the block always matches one SDataUnion; changing that
    // constant changes this node's frame with it.
    ValueBlock<SDataUnion::SIZE> m_value;
};

class ParaLoadNode : public WriteNode {
public:
    explicit ParaLoadNode(const std::string& name);
    void Request(MachineAddress address) override;

private:
    // Kept as a std::string rather than a fixed area, so the name's length is not bounded when the
    // node is built.
    std::string m_name;
};

// Has no constructor and no fields: the node type alone picks the request, so the node is built
// with its default constructor.
class ParaSaveNode : public WriteNode {
public:
    void Request(MachineAddress address) override;
};

class ParaSetParaPropExNode : public WriteNode {
public:
    ParaSetParaPropExNode(int32_t parmId, int8_t propType, const std::string& propValue);  // one SDataProperty
    void Request(MachineAddress address) override;

private:
    int32_t m_parmId;
    int8_t m_propType;
    // Holds one SDataProperty's bytes; m_propType travels beside it as its own field.
    ValueBlock<SDataProperty::SIZE> m_propValue;
};

class ParaSaveStrFileNode : public WriteNode {
public:
    void Request(MachineAddress address) override;
};

class CrdsSetValNode : public WriteNode {
public:
    CrdsSetValNode(int32_t type, int32_t ax, int32_t ch, int32_t crds, const std::string& value);
    void Request(MachineAddress address) override;

private:
    int32_t m_type, m_ax, m_ch, m_crds;
    ValueBlock<8> m_value;
};

class CrdsSaveNode : public WriteNode {
public:
    void Request(MachineAddress address) override;
};

class ToolMagSaveNode : public WriteNode {
public:
    void Request(MachineAddress address) override;
};

class ToolSetMagBaseNode : public WriteNode {
public:
    ToolSetMagBaseNode(int32_t magNo, int32_t index, int32_t value);
    void Request(MachineAddress address) override;

private:
    int32_t m_magNo, m_index, m_value;
};

class ToolMagSetToolNoNode : public WriteNode {
public:
    ToolMagSetToolNoNode(int32_t magNo, int32_t potNo, int32_t toolNo);
    void Request(MachineAddress address) override;

private:
    int32_t m_magNo, m_potNo, m_toolNo;
};

class ToolSetPotAttriNode : public WriteNode {
public:
    ToolSetPotAttriNode(int32_t magNo, int32_t potNo, int32_t potAttri);
    void Request(MachineAddress address) override;

private:
    int32_t m_magNo, m_potNo, m_potAttri;
};

class ToolSaveNode : public WriteNode {
public:
    void Request(MachineAddress address) override;
};

class ToolSetToolParaNode : public WriteNode {
public:
    ToolSetToolParaNode(int32_t toolNo, int32_t index, const std::string& value);
    void Request(MachineAddress address) override;

private:
    int32_t m_toolNo, m_index;
    ValueBlock<8> m_value;
};

class SelectProgNode : public WriteNode {
public:
    SelectProgNode(int32_t ch, const std::string& name);
    void Request(MachineAddress address) override;

private:
    int32_t m_ch;
    // 256 bytes: a name of 255 characters keeps its terminating zero, while a name of 256 or more
    // fills the area with none.
    TextArea<256> m_name;
};

class SelectSubProgNode : public WriteNode {
public:
    SelectSubProgNode(int32_t ch, int32_t subProgNo, const std::string& name);
    void Request(MachineAddress address) override;

private:
    int32_t m_ch, m_subProgNo;
    TextArea<256> m_name;
};

class ProgStopNode : public WriteNode {
public:
    explicit ProgStopNode(int32_t ch);
    void Request(MachineAddress address) override;

private:
    int32_t m_ch;
};

class ProgResetNode : public WriteNode {
public:
    explicit ProgResetNode(int32_t ch);
    void Request(MachineAddress address) override;

private:
    int32_t m_ch;
};

class SysUpdateNode : public WriteNode {
public:
    SysUpdateNode(int32_t flag, const std::string& pathName);
    void Request(MachineAddress address) override;

private:
    int32_t m_flag;
    TextArea<256> m_pathName;
};

class SysBackupNode : public WriteNode {
public:
    SysBackupNode(int32_t flag, const std::string& pathName);
    void Request(MachineAddress address) override;

private:
    int32_t m_flag;
    TextArea<256> m_pathName;
};

// A message for the controller's screen, or with reset set the message that clears it.
class PutMessageNode : public WriteNode {
public:
    // CommandService passes the client's text with reset false to show it, and an empty msg with
    // reset true to clear the screen.
    PutMessageNode(const std::string& msg, bool reset);
    void Request(MachineAddress address) override;

private:
    std::string m_msg;
    bool m_reset;
};

class DiskMountNode : public WriteNode {
public:
    DiskMountNode(const std::string& userName, const std::string& password, const std::string& ip,
                  const std::string& progPath);
    void Request(MachineAddress address) override;

private:
    TextArea<32> m_userName;
    // Nine bytes: an 8-character password keeps its terminating zero, while a longer one is cut to
    // its first 9 characters with no zero.
    TextArea<9> m_password;
    // Sixteen bytes: texts of up to 15 characters keep their terminating zero.
    TextArea<16> m_ip;
    TextArea<256> m_progPath;
};

class MdiOpenNode : public WriteNode {
public:
    void Request(MachineAddress address) override;
};

class MdiCloseNode : public WriteNode {
public:
    void Request(MachineAddress address) override;
};

class MdiRequestNode : public WriteNode {
public:
    explicit MdiRequestNode(int32_t ch);
    void Request(MachineAddress address) override;

private:
    int32_t m_ch;
};

// MDI program text; the frame's area holds MDI_CONTENT_MAX bytes.
class MdiSetContentNode : public WriteNode {
public:
    // Static constexpr, so the size is usable without a node object.
    static constexpr size_t MDI_CONTENT_MAX = 8192;
    explicit MdiSetContentNode(const std::string& content);
    void Request(MachineAddress address) override;

private:
    // Held whole as a std::string; only the frame's area is fixed at MDI_CONTENT_MAX bytes.
    std::string m_content;
};

class RandomRow : public WriteNode {
public:
    RandomRow(int32_t ch, int32_t line, int32_t flag, const std::string& mst, bool bNthLine);
    void Request(MachineAddress address) override;

private:
    int32_t m_ch, m_line, m_flag;
    std::string m_mst;
    bool m_bNthLine;
};

class SamplSetNode : public WriteNode {
public:
    SamplSetNode(int32_t ch, int32_t type, int32_t axisNo, int32_t offset, int32_t dataLen);
    void Request(MachineAddress address) override;

private:
    int32_t m_ch, m_type, m_axisNo, m_offset, m_dataLen;
};

class SamplRemoveNode : public WriteNode {
public:
    SamplRemoveNode(int32_t type, int32_t axis, int32_t offset, int32_t dataLen);
    void Request(MachineAddress address) override;

private:
    int32_t m_type, m_axis, m_offset, m_dataLen;
};

class LadSetStatusNode : public WriteNode {
public:
    LadSetStatusNode(int32_t cmd, int32_t index);
    void Request(MachineAddress address) override;

private:
    int32_t m_cmd, m_index;
};

class LadSetRegLockNode : public WriteNode {
public:
    LadSetRegLockNode(int32_t index, const std::string& data);
    void Request(MachineAddress address) override;

private:
    int32_t m_index;
    // Twenty bytes of the client's data: shorter input is zero-padded to 20 bytes, and longer
    // input loses everything past the 20th byte.
    ValueBlock<20> m_data;
};

class MCodeSetGroupNode : public WriteNode {
public:
    MCodeSetGroupNode(int16_t index, int16_t group);
    void Request(MachineAddress address) override;

private:
    // CommandService converts its uint16_t arguments into these int16_t fields, so an argument of
    // 40000 is stored as -25536 (40000 - 65536).
    int16_t m_index, m_group;
};

class MCodeSetAttribNode : public WriteNode {
public:
    MCodeSetAttribNode(int16_t index, int16_t type);
    void Request(MachineAddress address) override;

private:
    int16_t m_index, m_type;
};
