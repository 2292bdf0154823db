#pragma once
// Starting a program at the user's logon: the desktop's autostart entry
// $XDG_CONFIG_HOME/autostart/<name>.desktop ($HOME/.config when XDG_CONFIG_HOME is not set). The
// folder is looked up from the environment at every call.
#include <string>

namespace platform {

class AutostartEntry {
public:
    enum class State { Present, Absent, Unavailable };
    enum class Result {
        Done,
        Unavailable,  // the autostart folder cannot be found or made
        Failed,       // the folder is there, but the entry could not be written or removed
    };

    explicit AutostartEntry(std::string name);

    // Whether the entry exists; its contents are not looked at. Unavailable when the folder
    // cannot be found or is not a readable directory.
    State Query() const;
    // Writes the entry to start the program at path (folders made as needed); an entry already
    // there is replaced as a whole, never left half written.
    Result Write(const std::string& path) const;
    // Removes the entry; an entry that does not exist counts as removed.
    Result Remove() const;

    // The autostart folder, empty when the environment names none.
    static std::string Folder();
    // path as one argument of a desktop entry's Exec key: quoted, with the characters that are
    // special inside quotes, field codes and the string escapes escaped.
    static std::string ExecValue(const std::string& path);

private:
    std::string EntryPath(const std::string& folder) const;

    std::string m_name;
};

}  // namespace platform
