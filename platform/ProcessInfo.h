#pragma once
// The process's memory map, its modules and its threads, read straight from /proc with plain system
// calls into fixed buffers: nothing here allocates or takes a lock, so a crash handler may use it.
#include <sys/types.h>

#include <climits>
#include <cstddef>
#include <cstdint>

namespace platform {

// One line of /proc/self/maps.
struct MapEntry {
    uint64_t start = 0;
    uint64_t end = 0;  // one past the last byte
    uint64_t offset = 0;
    bool readable = false;
    bool writable = false;
    bool executable = false;
    // The mapped file's path, a bracketed name ("[stack]") or empty; points into the reader and
    // stays valid until its next line.
    const char* path = "";
};

// Reads /proc/self/maps line by line. Lines too long for the buffer are cut.
class MapsReader {
public:
    MapsReader();
    ~MapsReader();
    MapsReader(const MapsReader&) = delete;
    MapsReader& operator=(const MapsReader&) = delete;

    // False at the end, or when the map cannot be read.
    bool Next(MapEntry* entry);
    // The last line as the kernel wrote it, without its line end.
    const char* Line() const { return m_line; }
    size_t LineLength() const { return m_lineLength; }

private:
    bool ReadLine();

    int m_fd;
    char m_chunk[4096];
    size_t m_chunkPos = 0;
    size_t m_chunkLength = 0;
    char m_line[PATH_MAX + 128];
    size_t m_lineLength = 0;
};

// The mapping that holds address, with path left empty; false when nothing is mapped there.
bool FindMapping(uint64_t address, MapEntry* entry);

// Logical address of a code or data address: the module (an ELF file mapped into the process) that
// holds it, the number of the module's loadable segment that holds it (counting from 1 in the
// order of the module's program headers) and the offset from that segment's start. False, with
// section 0, offset 0 and an empty path, when the address lies in no module.
bool FindLogicalAddress(uint64_t address, char* module, size_t moduleSize, uint32_t* section, uint64_t* offset);

// Reads the ids of the process's threads from /proc/self/task.
class ThreadIdReader {
public:
    ThreadIdReader();
    ~ThreadIdReader();
    ThreadIdReader(const ThreadIdReader&) = delete;
    ThreadIdReader& operator=(const ThreadIdReader&) = delete;

    // False at the end, or when the list cannot be read.
    bool Next(pid_t* threadId);

private:
    int m_fd;
    unsigned char m_entries[4096];
    size_t m_pos = 0;
    size_t m_length = 0;
};

}  // namespace platform
