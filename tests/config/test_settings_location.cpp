// Where the settings file and the log folder are, decided against real folders: writable and
// read-only program folders, with and without a settings file beside the program, a build
// folder, --portable, --config, and the XDG variables set, unset or relative.
#include "config/read_only_folder.h"
#include "config/settings.h"
#include "config/settings_location.h"
#include "temp_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;
using orvane::test::ReadOnlyFolder;

namespace {

using orvane::test::ReadFile;
using orvane::test::TempDir;
using orvane::test::WriteFile;

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Sets or unsets an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) {
            old_ = old;
        }
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvVar() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

const std::string kBesideIni = "[System]\nMd_type=5\n";

enum class Ini { Beside, User, Config, HomeConfig };
enum class Data { Beside, User, HomeData };
enum class Xdg { Set, Unset, Relative };

struct Case {
    const char* name;
    bool readOnly;  // the program's folder cannot be written
    bool iniBeside; // an orvane.ini sits beside the program
    bool buildTree; // the build system's marker sits beside the program
    bool portable;  // --portable
    bool config;    // --config <root>/other.ini
    Xdg xdg;
    Ini ini;     // where the settings file is
    Data data;   // where the log folder is
    bool seeded; // the file beside the program was copied to the user's file
    bool expectPortable;
};

const Case kCases[] = {
    // name                     ro     beside build  port   config xdg         ini              data
    // seeded expectPortable
    {"InstalledWithoutIni", false, false, false, false, false, Xdg::Set, Ini::User, Data::User,
     false, false},
    {"IniBesideWritable", false, true, false, false, false, Xdg::Set, Ini::Beside, Data::Beside,
     false, true},
    {"BuildTreeCountsInstalled", false, true, true, false, false, Xdg::Set, Ini::User, Data::User,
     true, false},
    {"BuildTreePortable", false, false, true, true, false, Xdg::Set, Ini::Beside, Data::Beside,
     false, true},
    {"PortableWithoutIni", false, false, false, true, false, Xdg::Set, Ini::Beside, Data::Beside,
     false, true},
    {"ReadOnlyWithIni", true, true, false, false, false, Xdg::Set, Ini::User, Data::User, true,
     false},
    {"ReadOnlyWithoutIni", true, false, false, false, false, Xdg::Set, Ini::User, Data::User, false,
     false},
    {"ReadOnlyPortableRefused", true, true, false, true, false, Xdg::Set, Ini::User, Data::User,
     true, false},
    {"ConfigInstalled", false, false, false, false, true, Xdg::Set, Ini::Config, Data::User, false,
     false},
    {"ConfigPortable", false, false, false, true, true, Xdg::Set, Ini::Config, Data::Beside, false,
     true},
    {"ConfigBesideIniUnused", true, true, false, false, true, Xdg::Set, Ini::Config, Data::User,
     false, false},
    {"XdgUnset", false, false, false, false, false, Xdg::Unset, Ini::HomeConfig, Data::HomeData,
     false, false},
    {"XdgRelativeIgnored", true, true, false, false, false, Xdg::Relative, Ini::HomeConfig,
     Data::HomeData, true, false},
};

class Location : public ::testing::TestWithParam<Case> {};

TEST_P(Location, Table) {
    const Case& c = GetParam();
    TempDir root;
    const fs::path prog = root.path() / "prog";
    fs::create_directories(prog);
    const fs::path exe = prog / "orvane";
    WriteFile(exe, "program");
    if (c.iniBeside) {
        WriteFile(prog / "orvane.ini", kBesideIni);
    }
    if (c.buildTree) {
        WriteFile(prog / kBuildTreeMarker, "");
    }
    const std::vector<std::string> before = Entries(prog);
    std::optional<ReadOnlyFolder> readOnly;
    if (c.readOnly) {
        readOnly.emplace(prog);
        if (!readOnly->Ready()) {
            GTEST_SKIP() << "no way to make a folder read-only here";
        }
    }

    const std::string home = (root.path() / "home").string();
    EnvVar homeVar("HOME", home);
    std::optional<std::string> cfg, share;
    if (c.xdg == Xdg::Set) {
        cfg = (root.path() / "cfg").string();
        share = (root.path() / "share").string();
    } else if (c.xdg == Xdg::Relative) {
        cfg = "cfg";
        share = "share";
    }
    EnvVar cfgVar("XDG_CONFIG_HOME", cfg);
    EnvVar shareVar("XDG_DATA_HOME", share);

    LocationRequest request;
    request.Executable = exe;
    request.Folders = UserFolders::FromEnvironment();
    request.Portable = c.portable;
    if (c.config) {
        request.ConfigFile = root.path() / "other.ini";
    }
    const SettingsLocation w = LocateSettings(request);

    const fs::path userIni = c.xdg == Xdg::Set
                                 ? root.path() / "cfg" / "orvane" / "orvane.ini"
                                 : root.path() / "home" / ".config" / "orvane" / "orvane.ini";
    const fs::path userData = c.xdg == Xdg::Set
                                  ? root.path() / "share" / "orvane" / "Data"
                                  : root.path() / "home" / ".local" / "share" / "orvane" / "Data";
    fs::path ini;
    switch (c.ini) {
    case Ini::Beside:
        ini = prog / "orvane.ini";
        break;
    case Ini::User:
    case Ini::HomeConfig:
        ini = userIni;
        break;
    case Ini::Config:
        ini = root.path() / "other.ini";
        break;
    }
    const fs::path data = c.data == Data::Beside ? prog / "Data" : userData;

    EXPECT_EQ(w.IniFileName, ini);
    EXPECT_EQ(w.StartFileName, ini);
    EXPECT_EQ(w.DefaultDataPath, data.string() + "/");
    EXPECT_TRUE(fs::is_directory(data));
    EXPECT_TRUE(w.AutoSaveAvailable);
    EXPECT_EQ(w.Portable, c.expectPortable);
    EXPECT_EQ(w.PortableRefused, c.portable && c.readOnly);
    EXPECT_EQ(w.SeededFrom, c.seeded ? prog / "orvane.ini" : fs::path{});
    if (c.seeded) {
        EXPECT_EQ(ReadFile(w.IniFileName), kBesideIni);
        EXPECT_EQ(ReadAllSettings(w.StartFileName).WorkMode, 5);
    }
    // Outside the portable layout nothing is ever written beside the program.
    if (!c.expectPortable) {
        EXPECT_EQ(Entries(prog), before);
    }
    // The chosen file takes the settings and gives them back.
    Settings s;
    s.WorkMode = 6;
    ASSERT_TRUE(WriteLinkSettings(w.IniFileName, s));
    EXPECT_EQ(ReadAllSettings(w.IniFileName).WorkMode, 6);
    if (c.iniBeside && w.IniFileName != prog / "orvane.ini") {
        EXPECT_EQ(ReadFile(prog / "orvane.ini"), kBesideIni);
    }
}

INSTANTIATE_TEST_SUITE_P(Rules, Location, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             return std::string(info.param.name);
                         });

// A read-only program folder with a read-only orvane.ini: the starting settings come from it
// once; the copy is the user's own writable file, and from then on it holds the settings even
// when the file beside the program changes.
TEST(LocationSeed, FirstStartCopiesThenTheUserFileHolds) {
    TempDir root;
    const fs::path prog = root.path() / "prog";
    fs::create_directories(prog);
    WriteFile(prog / "orvane.ini", "[TCP]\nPort=1502\n");
    fs::permissions(prog / "orvane.ini",
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const UserFolders folders{root.path() / "cfg", root.path() / "share"};
    SettingsLocation w;
    {
        ReadOnlyFolder readOnly(prog);
        if (!readOnly.Ready()) {
            GTEST_SKIP() << "no way to make a folder read-only here";
        }
        w = LocateSettings(prog / "orvane", folders);
    }
    ASSERT_EQ(w.SeededFrom, prog / "orvane.ini");
    struct stat st {};
    ASSERT_EQ(::stat(w.IniFileName.c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IWUSR) << std::oct << st.st_mode;
    // No temporary file is left beside the copy.
    EXPECT_EQ(Entries(w.IniFileName.parent_path()), std::vector<std::string>{"orvane.ini"});

    Settings s = ReadAllSettings(w.StartFileName);
    EXPECT_EQ(s.TcpSettings.Port, 1502);
    s.TcpSettings.Port = 2502;
    ASSERT_TRUE(WriteLinkSettings(w.IniFileName, s));

    fs::permissions(prog / "orvane.ini", fs::perms::owner_write, fs::perm_options::add);
    WriteFile(prog / "orvane.ini", "[TCP]\nPort=3502\n");
    ReadOnlyFolder readOnly(prog);
    const SettingsLocation again = LocateSettings(prog / "orvane", folders);
    EXPECT_EQ(again.IniFileName, w.IniFileName);
    EXPECT_TRUE(again.SeededFrom.empty());
    EXPECT_EQ(ReadAllSettings(again.StartFileName).TcpSettings.Port, 2502);
}

// Where the user's folders cannot be made, the starting settings are still read from beside
// the program, and automatic log saving is off; nothing is written beside the program.
TEST(LocationSeed, UnusableUserFoldersStillReadTheFileBesideTheProgram) {
    TempDir root;
    const fs::path prog = root.path() / "prog";
    fs::create_directories(prog);
    WriteFile(prog / "orvane.ini", kBesideIni);
    WriteFile(prog / kBuildTreeMarker, "");
    WriteFile(root.path() / "file", "x"); // nothing can be made below a plain file
    const UserFolders folders{root.path() / "file" / "cfg", root.path() / "file" / "share"};
    const SettingsLocation w = LocateSettings(prog / "orvane", folders);
    EXPECT_EQ(w.IniFileName, root.path() / "file" / "cfg" / "orvane" / "orvane.ini");
    EXPECT_EQ(w.StartFileName, prog / "orvane.ini");
    EXPECT_EQ(ReadAllSettings(w.StartFileName).WorkMode, 5);
    EXPECT_FALSE(w.AutoSaveAvailable);
    EXPECT_EQ(Entries(prog), (std::vector<std::string>{kBuildTreeMarker, "orvane.ini"}));
}

// --config names a file in folders that do not exist yet: they are made, so the file can be
// saved.
TEST(LocationConfig, FoldersOfTheNamedFileAreMade) {
    TempDir root;
    LocationRequest request;
    request.Executable = root.path() / "bin" / "orvane";
    request.Folders = UserFolders{root.path() / "cfg", root.path() / "share"};
    request.ConfigFile = root.path() / "plant" / "line 2" / "plc.ini";
    const SettingsLocation w = LocateSettings(request);
    EXPECT_EQ(w.IniFileName, request.ConfigFile);
    EXPECT_TRUE(fs::is_directory(root.path() / "plant" / "line 2"));
    EXPECT_TRUE(WriteLinkSettings(w.IniFileName, Settings{}));
    EXPECT_FALSE(fs::exists(root.path() / "cfg")); // the user's settings folder is not needed
}

// The portable layout's log folder: a file named Data is no folder; the logs then have nowhere
// to go and automatic saving is off for the run.
TEST(LocationData, AFileNamedDataBesideAPortableProgram) {
    TempDir root;
    WriteFile(root.path() / "orvane.ini", kBesideIni);
    WriteFile(root.path() / "Data", "not a folder");
    const SettingsLocation w =
        LocateSettings(root.path() / "orvane", UserFolders{root.path() / "c", root.path() / "s"});
    EXPECT_TRUE(w.Portable);
    EXPECT_FALSE(w.AutoSaveAvailable);
    EXPECT_EQ(ReadFile(root.path() / "Data"), "not a folder");
    EXPECT_FALSE(EnsureDirectory(root.path() / "Data"));
    EXPECT_TRUE(EnsureDirectory(root.path() / "a" / "b"));
}

} // namespace
