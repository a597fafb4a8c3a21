#include "config/settings_location.h"

#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>

namespace orvane {
namespace {

std::filesystem::path HomeBased(const char* variable, const char* fallbackBelowHome) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
        std::filesystem::path p(value);
        if (p.is_absolute()) {
            return p;
        }
    }
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return {};
    }
    return std::filesystem::path(home) / fallbackBelowHome;
}

std::string WithTrailingSeparator(const std::filesystem::path& folder) {
    std::string text = folder.string();
    if (text.empty() || text.back() != std::filesystem::path::preferred_separator) {
        text += std::filesystem::path::preferred_separator;
    }
    return text;
}

bool UsableDataFolder(const std::filesystem::path& folder) {
    return !folder.empty() && EnsureDirectory(folder) && IsWritableFolder(folder);
}

} // namespace

UserFolders UserFolders::FromEnvironment() {
    return {HomeBased("XDG_CONFIG_HOME", ".config"), HomeBased("XDG_DATA_HOME", ".local/share")};
}

bool EnsureDirectory(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        return true;
    }
    if (std::filesystem::exists(path, ec)) {
        return false;
    }
    std::filesystem::create_directories(path, ec);
    return !ec && std::filesystem::is_directory(path, ec);
}

bool IsWritableFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec)) {
        return false;
    }
    std::random_device rd;
    const std::filesystem::path probe =
        folder / (".orvane-write-probe-" + std::to_string(rd() % 100000000));
    bool created = false;
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        created = static_cast<bool>(out);
    }
    if (created) {
        std::filesystem::remove(probe, ec);
    }
    return created;
}

SettingsLocation LocateSettings(const std::filesystem::path& executable,
                                const UserFolders& folders) {
    SettingsLocation where;
    try {
        std::error_code ec;
        std::filesystem::path exe = std::filesystem::absolute(executable, ec);
        if (ec) {
            exe = executable;
        }
        const std::filesystem::path exeDir = exe.parent_path();
        std::filesystem::path iniName = exe.filename();
        iniName.replace_extension(".ini");

        const bool portable = IsWritableFolder(exeDir);
        const std::filesystem::path userConfig =
            folders.ConfigHome.empty() ? std::filesystem::path{} : folders.ConfigHome / "orvane";
        const std::filesystem::path userData = folders.DataHome.empty()
                                                   ? std::filesystem::path{}
                                                   : folders.DataHome / "orvane" / "Data";

        if (portable) {
            where.IniFileName = exeDir / iniName;
            where.Portable = true;
        } else if (!userConfig.empty() && EnsureDirectory(userConfig) &&
                   IsWritableFolder(userConfig)) {
            where.IniFileName = userConfig / iniName;
            where.Portable = false;
        } else {
            // Nothing can be written: the file beside the program is still read.
            where.IniFileName = exeDir / iniName;
            where.Portable = true;
        }

        if (portable && UsableDataFolder(exeDir / "Data")) {
            where.DefaultDataPath = WithTrailingSeparator(exeDir / "Data");
        } else if (UsableDataFolder(userData)) {
            where.DefaultDataPath = WithTrailingSeparator(userData);
        } else {
            where.DefaultDataPath = WithTrailingSeparator(exeDir);
            where.AutoSaveAvailable = false;
        }
    } catch (...) {
        where.AutoSaveAvailable = false;
    }
    return where;
}

} // namespace orvane
