/*
 * Parses /proc/self/maps and /proc/self/task with raw read and getdents64 calls into fixed
 * buffers. MapsReader pulls 4096-byte chunks into a line buffer, and ParseMapLine splits each line
 * into a MapEntry. FindMapping and FindLogicalAddress each open their own reader and scan it once
 * from the top. FindLogicalAddress remembers the latest module header mapping and hands it to
 * FindSegment, which reads the ELF program headers in place to turn an address into a segment
 * number and an offset.
 */
#include "platform/ProcessInfo.h"

#include "platform/SignalSafeText.h"
#include "platform/Wire.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>

namespace platform {

namespace {

// Reads hex digits of either case and leaves p on the first non-digit; false when there was none,
// so a line that does not start with a digit is rejected.
bool ParseHex(const char*& p, uint64_t* value) {
    uint64_t v = 0;
    const char* start = p;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v << 4 | static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v << 4 | static_cast<uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = v << 4 | static_cast<uint64_t>(c - 'A' + 10);
        else
            break;
    }
    *value = v;
    return p != start;
}

void SkipField(const char*& p) {
    while (*p != ' ' && *p != '\0')
        ++p;
    while (*p == ' ')
        ++p;
}

// "start-end perms offset dev inode   path"
bool ParseMapLine(const char* line, MapEntry* entry) {
    const char* p = line;
    if (!ParseHex(p, &entry->start) || *p++ != '-' || !ParseHex(p, &entry->end) || *p++ != ' ')
        return false;
    // All three permission characters are checked before any is read, so a cut line is never read
    // past its NUL.
    if (p[0] == '\0' || p[1] == '\0' || p[2] == '\0')
        return false;
    entry->readable = p[0] == 'r';
    entry->writable = p[1] == 'w';
    entry->executable = p[2] == 'x';
    SkipField(p);
    if (!ParseHex(p, &entry->offset))
        return false;
    SkipField(p);  // rest of the offset field (none)
    SkipField(p);  // device
    SkipField(p);  // inode
    // path points at the rest of the line inside the reader's buffer, so it holds only until the
    // next line is read; it is empty for anonymous mappings.
    entry->path = p;
    return true;
}

// Finds address among the loadable segments of the ELF image whose first page, the one at file
// offset 0, is mapped readable at [base, headerEnd).
bool FindSegment(uint64_t base, uint64_t headerEnd, uint64_t address, uint32_t* section, uint64_t* offset) {
    const auto* image = reinterpret_cast<const unsigned char*>(base);
    // Only the first mapping is read, so every header and program header used must lie within
    // these headerSize bytes.
    const uint64_t headerSize = headerEnd - base;
    if (headerSize < sizeof(Elf64_Ehdr))
        return false;
    if (image[EI_MAG0] != ELFMAG0 || image[EI_MAG1] != ELFMAG1 || image[EI_MAG2] != ELFMAG2 ||
        image[EI_MAG3] != ELFMAG3 || image[EI_CLASS] != ELFCLASS64 || image[EI_DATA] != ELFDATA2LSB)
        return false;
    const uint64_t phoff = wire::GetU64(image + offsetof(Elf64_Ehdr, e_phoff));
    const uint64_t phentsize = wire::GetU16(image + offsetof(Elf64_Ehdr, e_phentsize));
    const uint64_t phnum = wire::GetU16(image + offsetof(Elf64_Ehdr, e_phnum));
    // phnum is bounded by division, so phoff + phnum * phentsize cannot overflow and stays within
    // headerSize.
    if (phentsize < sizeof(Elf64_Phdr) || phoff > headerSize || phnum > (headerSize - phoff) / phentsize)
        return false;

    bool haveBias = false;
    uint64_t bias = 0;
    uint32_t loadIndex = 0;
    for (uint64_t i = 0; i < phnum; ++i) {
        const unsigned char* ph = image + phoff + i * phentsize;
        if (wire::GetU32(ph + offsetof(Elf64_Phdr, p_type)) != PT_LOAD)
            continue;
        ++loadIndex;
        const uint64_t vaddr = wire::GetU64(ph + offsetof(Elf64_Phdr, p_vaddr));
        const uint64_t fileOffset = wire::GetU64(ph + offsetof(Elf64_Phdr, p_offset));
        const uint64_t memsz = wire::GetU64(ph + offsetof(Elf64_Phdr, p_memsz));
        if (!haveBias) {
            // The first loadable segment maps the file's start at base.
            bias = base - (vaddr - fileOffset);
            haveBias = true;
        }
        const uint64_t start = bias + vaddr;
        // Comparing the difference with memsz, rather than start + memsz, cannot overflow; memsz
        // also covers zero-filled bytes past the file data.
        if (address >= start && address - start < memsz) {
            *section = loadIndex;
            *offset = address - start;
            return true;
        }
    }
    return false;
}

}  // namespace

MapsReader::MapsReader() : m_fd(open("/proc/self/maps", O_RDONLY | O_CLOEXEC)) { m_line[0] = '\0'; }

MapsReader::~MapsReader() {
    if (m_fd >= 0)
        close(m_fd);
}

bool MapsReader::ReadLine() {
    if (m_fd < 0)
        return false;
    m_lineLength = 0;
    bool any = false;
    for (;;) {
        if (m_chunkPos == m_chunkLength) {
            const ssize_t n = read(m_fd, m_chunk, sizeof m_chunk);
            if (n <= 0)
                break;
            m_chunkPos = 0;
            m_chunkLength = static_cast<size_t>(n);
        }
        const char c = m_chunk[m_chunkPos++];
        any = true;
        // The rest of an over-long line is still read up to its newline but dropped, so the next
        // call starts on the next line.
        if (c == '\n')
            break;
        if (m_lineLength + 1 < sizeof m_line)
            m_line[m_lineLength++] = c;
    }
    m_line[m_lineLength] = '\0';
    // True whenever a byte was consumed, so an empty line or a last line without a newline still
    // counts; ParseMapLine then rejects an empty one.
    return any;
}

bool MapsReader::Next(MapEntry* entry) {
    while (ReadLine()) {
        if (ParseMapLine(m_line, entry))
            return true;
    }
    return false;
}

bool FindMapping(uint64_t address, MapEntry* entry) {
    MapsReader maps;
    MapEntry e;
    while (maps.Next(&e)) {
        if (address >= e.start && address < e.end) {
            *entry = e;
            // e.path points into the reader, which is destroyed on return, so the path is cleared
            // instead of being handed out.
            entry->path = "";
            return true;
        }
    }
    return false;
}

bool FindLogicalAddress(uint64_t address, char* module, size_t moduleSize, uint32_t* section, uint64_t* offset) {
    *section = 0;
    *offset = 0;
    if (moduleSize > 0)
        module[0] = '\0';

    // The module's first mapping (file offset 0) holds its ELF header; remember the latest one.
    char basePath[PATH_MAX];
    basePath[0] = '\0';
    uint64_t base = 0;
    uint64_t headerEnd = 0;
    bool headerReadable = false;

    MapsReader maps;
    MapEntry e;
    while (maps.Next(&e)) {
        const bool file = e.path[0] == '/';
        if (file && e.offset == 0) {
            // A path too long for basePath marks the header unusable, so no address is later
            // matched against a cut name.
            headerReadable = e.readable && CopyText(basePath, sizeof basePath, e.path);
            base = e.start;
            headerEnd = e.end;
        }
        if (address < e.start || address >= e.end)
            continue;
        // A module's zero-filled data lies in an anonymous mapping right after its file mappings.
        const bool anonymous = e.path[0] == '\0';
        // Mappings do not overlap, so the first mapping that holds the address decides. It must
        // belong to the latest module header, either as a file mapping with the same path or as an
        // anonymous mapping; any other case returns false.
        if (!headerReadable || !(anonymous || (file && TextEquals(e.path, basePath))))
            return false;
        uint32_t foundSection = 0;
        uint64_t foundOffset = 0;
        if (!FindSegment(base, headerEnd, address, &foundSection, &foundOffset))
            return false;
        *section = foundSection;
        *offset = foundOffset;
        if (moduleSize > 0)
            CopyText(module, moduleSize, basePath);
        return true;
    }
    return false;
}

ThreadIdReader::ThreadIdReader() : m_fd(open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

ThreadIdReader::~ThreadIdReader() {
    if (m_fd >= 0)
        close(m_fd);
}

bool ThreadIdReader::Next(pid_t* threadId) {
    // Directory records: inode (8), next offset (8), record length (2), type (1), NUL-terminated name.
    constexpr size_t kLengthAt = 16;
    constexpr size_t kNameAt = 19;
    if (m_fd < 0)
        return false;
    for (;;) {
        if (m_pos >= m_length) {
            // A result of 0 means the whole directory has been read, and a negative one is a
            // failure; both end the list.
            const long n = syscall(SYS_getdents64, m_fd, m_entries, sizeof m_entries);
            if (n <= 0)
                return false;
            m_pos = 0;
            m_length = static_cast<size_t>(n);
        }
        // A cut or malformed record ends the list instead of being read outside the buffer.
        if (m_length - m_pos < kNameAt + 1)
            return false;
        const unsigned char* record = m_entries + m_pos;
        const size_t recordLength = wire::GetU16(record + kLengthAt);
        if (recordLength < kNameAt + 1 || recordLength > m_length - m_pos)
            return false;
        m_pos += recordLength;
        uint64_t id = 0;
        bool digits = true;
        size_t i = kNameAt;
        for (; i < recordLength && record[i] != '\0'; ++i) {
            if (record[i] < '0' || record[i] > '9') {
                digits = false;
                break;
            }
            id = id * 10 + (record[i] - '0');
        }
        if (digits && i > kNameAt) {  // skips "." and ".."
            *threadId = static_cast<pid_t>(id);
            return true;
        }
    }
}

}  // namespace platform
