// Where the settings file and the log folder live.
//
// Installed layout (the rule): settings in <config home>/orvane/orvane.ini, logs in
// <data home>/orvane/Data, the homes being $XDG_CONFIG_HOME and $XDG_DATA_HOME (an unset,
// empty or relative value means ~/.config and ~/.local/share). An installed program never
// writes beside its executable.
//
// Portable layout: the settings file beside the executable, named as the executable with
// ".ini" (orvane -> orvane.ini), and the log folder "Data" beside it. It holds
//   - with --portable, or
//   - when such a settings file already sits beside an executable whose folder is writable,
//     unless the executable runs from its build folder (marked by kBuildTreeMarker beside it):
//     a build counts as installed, so deleting the build never deletes settings or logs.
//
// A settings file beside the executable that the installed layout does not use (a read-only
// program folder, a build folder) gives the starting settings: while the user's file does not
// exist yet, it is copied there at start, and from then on the user's file holds the settings.
//
// --config FILE names the settings file itself (several windows with settings of their own);
// the log folder then follows the layout as above.
//
// Only when no log folder can be made does automatic saving go off for the run.
#pragma once

#include <filesystem>
#include <string>

namespace orvane {

// A file of this name beside the executable marks the build folder the build system made.
inline constexpr const char* kBuildTreeMarker = "orvane.build-tree";

struct UserFolders {
    std::filesystem::path ConfigHome; // empty: no user configuration folder
    std::filesystem::path DataHome;   // empty: no user data folder

    // From XDG_CONFIG_HOME, XDG_DATA_HOME and HOME of the running process.
    static UserFolders FromEnvironment();
};

struct LocationRequest {
    std::filesystem::path Executable; // the path of the running program
    UserFolders Folders;
    bool Portable = false;            // --portable
    std::filesystem::path ConfigFile; // --config FILE; empty: none
};

struct SettingsLocation {
    // The settings file the program reads and writes.
    std::filesystem::path IniFileName;
    // The file to read the settings from at start: IniFileName, or the file beside the
    // executable when it could not be copied to IniFileName.
    std::filesystem::path StartFileName;
    // The file beside the executable whose settings were copied to IniFileName at this start;
    // empty when none was.
    std::filesystem::path SeededFrom;
    // The log folder, ending in a separator so a file name can be appended to it.
    std::string DefaultDataPath;
    // False when no log folder could be made: automatic saving is unchecked and disabled.
    bool AutoSaveAvailable = true;
    // The log folder the layout names ("Data" beside the executable, or the user's), also
    // when it cannot be used; recordings go here and nowhere else (empty without a home).
    std::filesystem::path LogFolder;
    // True when the settings file and the log folder are the ones beside the executable.
    bool Portable = false;
    // True when --portable was asked for but the program's folder cannot be written: the
    // installed layout is used instead.
    bool PortableRefused = false;
};

// Decides the location and creates the folders it names (the log folder, and the user
// configuration folder when that one is chosen); copies the starting settings as described
// above. Never throws.
SettingsLocation LocateSettings(const LocationRequest& request);

// The same for a program started without options.
SettingsLocation LocateSettings(const std::filesystem::path& executable,
                                const UserFolders& folders);

// True when a folder of that name exists or was created (with its parents). Something that is
// not a folder does not count: log files could never be written into it.
bool EnsureDirectory(const std::filesystem::path& path);

// True when a file can be created in the folder (tried with a file that is removed again).
bool IsWritableFolder(const std::filesystem::path& folder);

} // namespace orvane
