/*
 * Manages a per-user desktop autostart entry at <folder>/<name>.desktop. Folder reads the
 * autostart directory from XDG_CONFIG_HOME or HOME at every call, Inspect classifies that folder,
 * and Query, Write and Remove act on the entry inside it. Write creates the missing folder levels,
 * writes the whole entry into a unique temporary file next to the target and renames it over the
 * target, so readers see either the old entry or the new one. ExecValue turns the program path
 * into one quoted Exec argument. Nothing is kept between calls except the entry's name.
 */
#include "platform/Autostart.h"

#include "platform/Dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

// Makes every missing level of an absolute path, new levels private to the user.
bool MakeDirectories(const std::string& path) {
    // The search starts at index 1, so the leading slash is not taken as a level. Each pass makes
    // the prefix up to the next slash, and the pass that finds npos makes the whole path. Example:
    // /a/b makes /a and then /a/b.
    for (std::string::size_type slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string level = path.substr(0, slash);
        // A level that already exists is accepted here; the stat below rejects a path whose last
        // level exists but is not a directory.
        if (!level.empty() && mkdir(level.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool WriteAll(int fd, const std::string& text) {
    std::string::size_type done = 0;
    while (done < text.size()) {
        // write may take only part of the text, so the loop carries on from done and retries when
        // a signal interrupts the call.
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of zero bytes would make the loop spin forever, so it counts as a failure like
        // any error.
        if (n <= 0)
            return false;
        done += static_cast<std::string::size_type>(n);
    }
    return true;
}

enum class FolderState { Missing, Directory, Unusable };

FolderState Inspect(const std::string& folder) {
    struct stat st {};
    if (folder.empty())
        return FolderState::Unusable;
    if (stat(folder.c_str(), &st) != 0)
        return errno == ENOENT ? FolderState::Missing : FolderState::Unusable;
    // A folder that exists but is not a directory, or that the process cannot list and enter, is
    // Unusable rather than Missing.
    return S_ISDIR(st.st_mode) && access(folder.c_str(), R_OK | X_OK) == 0 ? FolderState::Directory
                                                                         : FolderState::Unusable;
}

}  // namespace

AutostartEntry::AutostartEntry(std::string name) : m_name(std::move(name)) {}

std::string AutostartEntry::Folder() {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the base-directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/')
        return std::string(config) + "/autostart";
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/')
        return std::string(home) + "/.config/autostart";
    return {};
}

std::string AutostartEntry::EntryPath(const std::string& folder) const {
    return folder + kPathSeparator + m_name + ".desktop";
}

// Example: for a$b%c the first pass gives "a\$b%%c", and the second pass, which doubles
// backslashes, gives "a\\$b%%c" as written to the file.
std::string AutostartEntry::ExecValue(const std::string& path) {
    // Inside a quoted argument ", `, $ and \ take a backslash; % starts a field code and is
    // doubled. The value is then a string, whose own escapes apply on top (\ becomes \\).
    std::string quoted = "\"";
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // Newline, tab and carriage return are escaped only in this pass: they are not special inside
    // the quotes, but they would break the key=value line.
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    return value;
}

AutostartEntry::State AutostartEntry::Query() const {
    const std::string folder = Folder();
    switch (Inspect(folder)) {
    case FolderState::Missing:
        return State::Absent;
    case FolderState::Unusable:
        return State::Unavailable;
    case FolderState::Directory:
        break;
    }
    struct stat st {};
    // lstat rather than stat, so a symbolic link counts as present even when its target is gone.
    return lstat(EntryPath(folder).c_str(), &st) == 0 ? State::Present : State::Absent;
}

AutostartEntry::Result AutostartEntry::Write(const std::string& path) const {
    const std::string folder = Folder();
    // An empty folder means neither variable holds an absolute path, and then nothing is created.
    if (folder.empty() || !MakeDirectories(folder))
        return Result::Unavailable;
    const std::string entry = EntryPath(folder);
    std::string temp = entry + ".XXXXXX";
    // mkostemp replaces XXXXXX with a unique suffix and creates the file exclusively, so two
    // concurrent writers never share a temporary file; O_CLOEXEC keeps the descriptor out of
    // programs started later.
    const int fd = mkostemp(&temp[0], O_CLOEXEC);
    if (fd < 0)
        return Result::Failed;
    const std::string text = "[Desktop Entry]\nType=Application\nName=" + m_name + "\nExec=" + ExecValue(path) + "\n";
    // fchmod is needed because mkostemp creates the file readable only by its owner; fsync runs
    // before the rename so the final name never points at unwritten data.
    const bool written = WriteAll(fd, text) && fchmod(fd, 0644) == 0 && fsync(fd) == 0;
    const bool closed = close(fd) == 0;
    // rename replaces an existing entry in one step. On any failure the temporary file is
    // unlinked, so no stray file is left in the folder.
    if (!written || !closed || rename(temp.c_str(), entry.c_str()) != 0) {
        unlink(temp.c_str());
        return Result::Failed;
    }
    return Result::Done;
}

AutostartEntry::Result AutostartEntry::Remove() const {
    const std::string folder = Folder();
    switch (Inspect(folder)) {
    case FolderState::Missing:
        // A missing folder cannot hold the entry, so removal counts as done and nothing is
        // created.
        return Result::Done;
    case FolderState::Unusable:
        return Result::Unavailable;
    case FolderState::Directory:
        break;
    }
    // ENOENT means the entry was already gone, which Remove reports as Done.
    if (unlink(EntryPath(folder).c_str()) != 0 && errno != ENOENT)
        return Result::Failed;
    return Result::Done;
}

}  // namespace platform
