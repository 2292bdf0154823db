/*
 * ScratchDir gives each test a fresh directory under the system temporary path and deletes it with
 * all its contents. ReadWholeFile and LogLines read back what the log code wrote there.
 */
#pragma once
// Scratch folders and file reading for the log tests.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp rewrites the XXXXXX in place, so the template must be a writable buffer; each
        // fixture gets its own directory.
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvlog.XXXXXX").string();
        m_path = mkdtemp(&tmpl[0]);
    }
    // remove_all with an error code does not throw from the destructor, and any failure is
    // ignored.
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    // Copying is deleted so that only one object removes the directory.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

inline std::string ReadWholeFile(const std::string& path) {
    // A missing or unreadable file gives an empty string, which lets callers poll for a file that
    // does not exist yet.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The lines of a log file, each without its "\r\n".
inline std::vector<std::string> LogLines(const std::string& path) {
    std::vector<std::string> lines;
    std::string content = ReadWholeFile(path);
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find("\r\n", start);
        if (end == std::string::npos) {
            // A last line without "\r\n" is kept but marked, so a test that compares lines fails
            // on an unterminated write.
            lines.push_back(content.substr(start) + "<unterminated>");
            break;
        }
        lines.push_back(content.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}
