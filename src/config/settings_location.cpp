#include "config/settings_location.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

namespace orvane {
namespace {

namespace fs = std::filesystem;

fs::path HomeBased(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
        fs::path p(value);
        if (p.is_absolute()) {
            return p;
        }
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return {};
    }
    return fs::path(home) / fallbackBelowHome;
}

std::string WithTrailingSeparator(const fs::path& folder) {
    std::string text = folder.string();
    if (text.empty() || text.back() != fs::path::preferred_separator) {
        text += fs::path::preferred_separator;
    }
    return text;
}

bool UsableDataFolder(const fs::path& folder) {
    return !folder.empty() && EnsureDirectory(folder) && IsWritableFolder(folder);
}

bool IsRegularFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

std::string RandomSuffix() {
    std::random_device rd;
    return std::to_string(rd() % 100000000);
}

// Copies the bytes of `from` to `to`, which must not exist yet. The copy is a new file with
// the user's default mode: a read-only starting file must not make the user's file read-only.
// It appears whole or not at all, and never replaces a file another start made meanwhile.
bool CopyAsNewFile(const fs::path& from, const fs::path& to) {
    std::string bytes;
    {
        std::ifstream in(from, std::ios::binary);
        if (!in) {
            return false;
        }
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (in.bad()) {
            return false;
        }
    }
    const fs::path temp =
        to.parent_path() / ("." + to.filename().string() + ".new-" + RandomSuffix());
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::create_hard_link(temp, to, ec);
    std::error_code ignored;
    fs::remove(temp, ignored);
    return !ec;
}

} // namespace

UserFolders UserFolders::FromEnvironment() {
    return {HomeBased("XDG_CONFIG_HOME", ".config"), HomeBased("XDG_DATA_HOME", ".local/share")};
}

bool EnsureDirectory(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        return true;
    }
    if (fs::exists(path, ec)) {
        return false;
    }
    fs::create_directories(path, ec);
    return !ec && fs::is_directory(path, ec);
}

bool IsWritableFolder(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return false;
    }
    const fs::path probe = folder / (".orvane-write-probe-" + RandomSuffix());
    bool created = false;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        created = static_cast<bool>(out);
    }
    if (created) {
        fs::remove(probe, ec);
    }
    return created;
}

SettingsLocation LocateSettings(const LocationRequest& request) {
    SettingsLocation where;
    try {
        std::error_code ec;
        fs::path exe = fs::absolute(request.Executable, ec);
        if (ec) {
            exe = request.Executable;
        }
        const fs::path exeDir = exe.parent_path();
        fs::path iniName = exe.filename();
        iniName.replace_extension(".ini");
        const fs::path besideIni = exeDir / iniName;
        const bool buildTree = Exists(exeDir / kBuildTreeMarker);

        // The program's folder is probed (a file made and removed) only where the answer
        // matters, so an installed program without a settings file beside it never writes
        // there at all.
        bool portable = false;
        if (request.Portable) {
            portable = IsWritableFolder(exeDir);
            where.PortableRefused = !portable;
        } else if (!buildTree && IsRegularFile(besideIni)) {
            portable = IsWritableFolder(exeDir);
        }
        where.Portable = portable;

        const UserFolders& folders = request.Folders;
        const fs::path userConfig =
            folders.ConfigHome.empty() ? fs::path{} : folders.ConfigHome / "orvane";
        const fs::path userData =
            folders.DataHome.empty() ? fs::path{} : folders.DataHome / "orvane" / "Data";

        if (!request.ConfigFile.empty()) {
            fs::path config = fs::absolute(request.ConfigFile, ec);
            where.IniFileName = ec ? request.ConfigFile : config;
            where.StartFileName = where.IniFileName;
            // A file named in a folder that does not exist yet can still be saved.
            EnsureDirectory(where.IniFileName.parent_path());
        } else if (portable) {
            where.IniFileName = besideIni;
            where.StartFileName = besideIni;
        } else {
            // Without a configuration home (no HOME at all) the settings cannot persist; the
            // file beside the program still gives the starting values.
            where.IniFileName = userConfig.empty() ? fs::path{} : userConfig / "orvane.ini";
            where.StartFileName = where.IniFileName;
            const bool userFileExists = !userConfig.empty() && Exists(where.IniFileName);
            if (!userFileExists && IsRegularFile(besideIni)) {
                if (!userConfig.empty() && EnsureDirectory(userConfig) &&
                    CopyAsNewFile(besideIni, where.IniFileName)) {
                    where.SeededFrom = besideIni;
                } else if (!Exists(where.IniFileName)) {
                    where.StartFileName = besideIni;
                }
            } else if (!userConfig.empty()) {
                EnsureDirectory(userConfig);
            }
        }

        where.LogFolder = portable ? exeDir / "Data" : userData;
        if (portable) {
            if (UsableDataFolder(exeDir / "Data")) {
                where.DefaultDataPath = WithTrailingSeparator(exeDir / "Data");
            } else {
                where.DefaultDataPath = WithTrailingSeparator(exeDir);
                where.AutoSaveAvailable = false;
            }
        } else if (UsableDataFolder(userData)) {
            where.DefaultDataPath = WithTrailingSeparator(userData);
        } else {
            // Nothing is saved automatically; the path only names where logs would go.
            where.DefaultDataPath = WithTrailingSeparator(userData.empty() ? exeDir : userData);
            where.AutoSaveAvailable = false;
        }
    } catch (...) {
        where.AutoSaveAvailable = false;
    }
    return where;
}

SettingsLocation LocateSettings(const fs::path& executable, const UserFolders& folders) {
    LocationRequest request;
    request.Executable = executable;
    request.Folders = folders;
    return LocateSettings(request);
}

} // namespace orvane
