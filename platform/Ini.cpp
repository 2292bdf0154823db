/*
 * Reads and rewrites ini files as lists of lines. ReadLines loads the whole file and splits it at
 * newlines. SectionOf and EntryOf classify each line. IniWriteString edits the list and
 * ReplaceFile writes it back through a temporary file renamed over the target. IniReadInt scans
 * for the first matching key. A '\r' stays on a line; Trim removes it only for parsing.
 */
#include "platform/Ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <strings.h>
#include <vector>

namespace platform {

namespace {

// Strips spaces, tabs and carriage returns at both ends; an all-blank line gives an empty string.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r";
    size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::string();
    size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool SameName(const std::string& a, const std::string& b) {
    // The sizes are compared first, so a mere prefix never matches.
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// "[name]" gives true and the name.
bool SectionOf(const std::string& line, std::string* name) {
    std::string text = Trim(line);
    if (text.size() < 2 || text.front() != '[')
        return false;
    // The name runs to the first ']' and the rest of the line is ignored: "[a] x" names section a.
    size_t close = text.find(']');
    if (close == std::string::npos)
        return false;
    *name = Trim(text.substr(1, close - 1));
    return true;
}

// "key=value" gives true, the key and the value.
bool EntryOf(const std::string& line, std::string* key, std::string* value) {
    std::string text = Trim(line);
    // Comments and headers are never entries.
    if (text.empty() || text.front() == ';' || text.front() == '[')
        return false;
    // The key ends at the first '=': "a=b=c" gives key a and value "b=c".
    size_t eq = text.find('=');
    if (eq == std::string::npos)
        return false;
    *key = Trim(text.substr(0, eq));
    *value = Trim(text.substr(eq + 1));
    return true;
}

// False when the file exists but cannot be read; a missing file reads as empty.
bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A missing file reads as zero lines, so a write can create it. Any other open error fails.
    if (fd < 0)
        return errno == ENOENT;
    std::string content;
    char buf[4096];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        content.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    size_t start = 0;
    // A final newline leaves no empty last piece: "a\nb\n" gives two lines, and writing a '\n'
    // after each restores the same text.
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        lines->push_back(content.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

bool WriteAll(int fd, const std::string& content) {
    size_t done = 0;
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes a sibling file and renames it over the target, keeping the target's permissions.
bool ReplaceFile(const std::string& path, const std::string& content) {
    static std::atomic<unsigned> counter{0};
    // The pid and a per-process counter make the name unique for each call. O_EXCL then refuses
    // any file already there.
    std::string tmp = path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter++);
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = true;
    // An existing target's permission bits are copied. A new file gets 0666 less the umask.
    if (stat(path.c_str(), &st) == 0)
        ok = fchmod(fd, st.st_mode & 07777) == 0;
    ok = ok && WriteAll(fd, content);
    // close runs even after a failed write, and its own failure also fails the result.
    ok = (close(fd) == 0) && ok;
    // rename replaces the target in one step. On any failure the temporary file is removed and the
    // target is left as it was.
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

}  // namespace

bool IniWriteString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value) {
    std::vector<std::string> lines;
    if (!ReadLines(path, &lines))
        return false;

    // One line ending in '\r' makes the whole file count as CRLF, so new lines get a '\r' before
    // the '\n' added on output.
    bool crlf = false;
    for (const std::string& line : lines)
        crlf = crlf || (!line.empty() && line.back() == '\r');
    const std::string cr = crlf ? "\r" : "";
    const std::string entry = key + "=" + value + cr;

    bool found = false;
    size_t begin = 0;             // first line after the section's header
    size_t end = lines.size();    // the next section's header, or the end
    std::string name, k, v;
    // Only the first section with the name is used. The scan stops at the next header after it.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!SectionOf(lines[i], &name))
            continue;
        if (found) {
            end = i;
            break;
        }
        if (SameName(name, section)) {
            found = true;
            begin = i + 1;
        }
    }

    if (!found) {
        lines.push_back("[" + section + "]" + cr);
        lines.push_back(entry);
    } else {
        size_t insertAt = begin;
        bool replaced = false;
        // insertAt follows the section's last non-blank line. For "[s]", "a=1", "", "[t]", a new
        // key lands right after a=1, before the blank line.
        for (size_t i = begin; i < end; ++i) {
            // The first entry with a matching key is overwritten. A commented-out "; key=x" is not
            // an entry and stays.
            if (EntryOf(lines[i], &k, &v) && SameName(k, key)) {
                lines[i] = entry;
                replaced = true;
                break;
            }
            if (!Trim(lines[i]).empty())
                insertAt = i + 1;
        }
        if (!replaced)
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), entry);
    }

    std::string content;
    for (const std::string& line : lines) {
        content += line;
        content += '\n';
    }
    return ReplaceFile(path, content);
}

int IniReadInt(const std::string& path, const std::string& section, const std::string& key, int def) {
    std::vector<std::string> lines;
    if (!ReadLines(path, &lines))
        return def;
    bool inSection = false;
    std::string name, k, v;
    for (const std::string& line : lines) {
        if (SectionOf(line, &name)) {
            // Every header switches the state, so the key is sought in each section of that name
            // in turn, and the first match wins.
            inSection = SameName(name, section);
            continue;
        }
        if (!inSection || !EntryOf(line, &k, &v) || !SameName(k, key))
            continue;
        char* endp = nullptr;
        // strtol skips leading blanks and takes an optional sign and digits: "12abc" gives 12,
        // "x12" gives 0, not def. Values outside int are clamped.
        long n = strtol(v.c_str(), &endp, 10);
        if (endp == v.c_str())
            return 0;
        if (n > INT_MAX)
            return INT_MAX;
        if (n < INT_MIN)
            return INT_MIN;
        return static_cast<int>(n);
    }
    return def;
}

}  // namespace platform
