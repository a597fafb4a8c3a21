// Where the settings file and the log folder live.
//
// Portable use first: beside the executable when its folder is writable, the settings file
// named as the executable with ".ini" (prog -> prog.ini, prog.exe -> prog.ini) and the log
// folder "Data". Otherwise the user's folders: <config home>/orvane/<name>.ini and
// <data home>/orvane/Data, the homes being $XDG_CONFIG_HOME and $XDG_DATA_HOME (an unset, empty
// or relative value means ~/.config and ~/.local/share). Only when no log folder can be made
// anywhere does the log folder become the executable's own folder, with automatic saving off.
#pragma once

#include <filesystem>
#include <string>

namespace orvane {

struct UserFolders {
    std::filesystem::path ConfigHome; // empty: no user configuration folder
    std::filesystem::path DataHome;   // empty: no user data folder

    // From XDG_CONFIG_HOME, XDG_DATA_HOME and HOME of the running process.
    static UserFolders FromEnvironment();
};

struct SettingsLocation {
    std::filesystem::path IniFileName;
    // The log folder, ending in a separator so a file name can be appended to it.
    std::string DefaultDataPath;
    // False when no log folder could be made: automatic saving is unchecked and disabled.
    bool AutoSaveAvailable = true;
    // True when the settings file is the one beside the executable.
    bool Portable = true;
};

// Decides the location and creates the log folder it names (and the user configuration folder
// when that one is chosen). Never throws. `executable` is the path of the running program.
SettingsLocation LocateSettings(const std::filesystem::path& executable,
                                const UserFolders& folders);

// True when a folder of that name exists or was created (with its parents). Something that is
// not a folder does not count: log files could never be written into it.
bool EnsureDirectory(const std::filesystem::path& path);

// True when a file can be created in the folder (tried with a file that is removed again).
bool IsWritableFolder(const std::filesystem::path& folder);

} // namespace orvane
