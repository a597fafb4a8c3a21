// The program's command line and its end on a signal, against the built program as a child
// process: --help and --version without any display, unknown options and bad values refused
// with the usage and exit status 1 before any window exists, the usage in English with
// --lang en; a start without a display ends with one line and exit status 1; SIGTERM, SIGHUP and
// SIGINT save the logs and the settings as closing the window does, also while a TCP connect waits
// or a serial port is open; a read-only program folder's orvane.ini gives the user's first
// settings; a program in its build folder writes nothing beside itself; the language comes from
// --lang or the settings file.
#include "app/command_line.h"
#include "app/program_process.h"
#include "app/translation_loader.h"
#include "config/read_only_folder.h"
#include "config/settings_location.h"
#include "transport/loopback_peer.h"
#include "transport/pty_pair.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::test;

namespace {

const std::string kProgram = ORVANE_PROGRAM;

using Env = std::map<std::string, std::optional<std::string>>;

class Program : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    fs::path Root() const { return fs::path(dir.path().toStdString()); }
    // The user's folders below the test's own folder; `platform` for Qt.
    Env Environment(const std::string& platform) const {
        return {{"HOME", (Root() / "home").string()},
                {"XDG_CONFIG_HOME", (Root() / "cfg").string()},
                {"XDG_DATA_HOME", (Root() / "share").string()},
                {"XDG_RUNTIME_DIR", std::nullopt},
                {"QT_QPA_PLATFORM", platform},
                {"DISPLAY", std::nullopt},
                {"WAYLAND_DISPLAY", std::nullopt}};
    }
    fs::path UserIni() const { return Root() / "cfg" / "orvane" / "orvane.ini"; }
    fs::path UserData() const { return Root() / "share" / "orvane" / "Data"; }

    QTemporaryDir dir;
};

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// ---- Runs that end before any window: no display at all, and Qt told to use X11, so a
// window application would fail to start.

struct LineCase {
    const char* name;
    std::vector<std::string> args;
    int exitStatus;
    const char* stdoutHas; // nullptr: empty
    const char* stderrHas; // nullptr: empty
};

const LineCase kLineCases[] = {
    {"Help", {"--help"}, 0, "--portable", nullptr},
    {"HelpShort", {"-h"}, 0, "--connect", nullptr},
    {"HelpChineseByDefault", {"--help"}, 0, "使用指定的设置文件。", nullptr},
    {"HelpInEnglish", {"--lang", "en", "--help"}, 0, "Use the given settings file.", nullptr},
    {"HelpInEnglishJoined", {"--help", "--lang=en"}, 0, "Open the link at start.", nullptr},
    {"Version", {"--version"}, 0, "orvane " ORVANE_VERSION "\n", nullptr},
    {"UnknownOption", {"--bogus"}, 1, nullptr, "--config <"},
    {"UnknownShortOption", {"-x", "--connect"}, 1, nullptr, "--lang <zh|en>"},
    {"StrayArgument", {"settings.ini"}, 1, nullptr, "settings.ini"},
    {"BadLanguage", {"--lang", "fr"}, 1, nullptr, "fr"},
    {"LanguageWithoutValue", {"--lang"}, 1, nullptr, "--portable"},
    {"ConfigWithoutValue", {"--config"}, 1, nullptr, "--portable"},
    {"UnknownOptionInEnglish", {"--lang", "en", "--bogus"}, 1, nullptr, "Use the given"},
};

class LineRun : public Program, public ::testing::WithParamInterface<LineCase> {};

TEST_P(LineRun, WithoutADisplay) {
    const LineCase& c = GetParam();
    ProgramProcess p(kProgram, c.args, Environment("xcb"), Root());
    const std::optional<int> status = p.Wait();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                    << p.Stderr();
    EXPECT_EQ(WEXITSTATUS(*status), c.exitStatus) << p.Stderr();
    if (c.stdoutHas == nullptr) {
        EXPECT_EQ(p.Stdout(), "");
    } else if (c.args == std::vector<std::string>{"--version"}) {
        EXPECT_EQ(p.Stdout(), c.stdoutHas);
    } else {
        EXPECT_NE(p.Stdout().find(c.stdoutHas), std::string::npos) << p.Stdout();
    }
    if (c.stderrHas == nullptr) {
        EXPECT_EQ(p.Stderr(), "");
    } else {
        EXPECT_NE(p.Stderr().find(c.stderrHas), std::string::npos) << p.Stderr();
    }
    // Nothing was made on disk: no settings, no log folder.
    EXPECT_FALSE(fs::exists(Root() / "cfg"));
    EXPECT_FALSE(fs::exists(Root() / "share"));
}

INSTANTIATE_TEST_SUITE_P(Options, LineRun, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- A start with no display to open: one line on standard error, exit status 1, no files;
// whichever platform Qt was told to try, and a DISPLAY that names a display nobody serves.

struct NoDisplayCase {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> platform; // QT_QPA_PLATFORM; none: Qt's default
    std::optional<std::string> display;  // DISPLAY; none: not set
    const char* line;
};

const char kNoDisplayChinese[] = "无法打开显示：请设置 DISPLAY，或在命令行下使用 orvane-cli\n";
const char kNoDisplayEnglish[] =
    "cannot open a display: set DISPLAY, or use orvane-cli for the command line\n";

const NoDisplayCase kNoDisplayCases[] = {
    {"QtsDefault", {}, std::nullopt, std::nullopt, kNoDisplayChinese},
    {"QtsDefaultInEnglish", {"--lang", "en"}, std::nullopt, std::nullopt, kNoDisplayEnglish},
    {"X11", {"--lang=en"}, "xcb", std::nullopt, kNoDisplayEnglish},
    {"Wayland", {"--lang", "en"}, "wayland", std::nullopt, kNoDisplayEnglish},
    {"WaylandThenX11", {"--lang", "en"}, "wayland;xcb", std::nullopt, kNoDisplayEnglish},
    {"PlatformOption",
     {"-platform", "xcb", "--connect"},
     std::nullopt,
     std::nullopt,
     kNoDisplayChinese},
    {"DisplayNobodyServes", {"--lang", "en"}, "xcb", ":4711", kNoDisplayEnglish},
};

class NoDisplay : public Program, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(NoDisplay, OneLineAndExitStatus1) {
    const NoDisplayCase& c = GetParam();
    Env env = Environment("");
    env["QT_QPA_PLATFORM"] = c.platform;
    env["DISPLAY"] = c.display;
    ProgramProcess p(kProgram, c.args, env, Root());
    const std::optional<int> status = p.Wait();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                    << p.Stderr();
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_EQ(p.Stderr(), c.line);
    EXPECT_EQ(p.Stdout(), "");
    EXPECT_FALSE(fs::exists(Root() / "cfg"));
    EXPECT_FALSE(fs::exists(Root() / "share"));
}

INSTANTIATE_TEST_SUITE_P(Platforms, NoDisplay, ::testing::ValuesIn(kNoDisplayCases),
                         [](const ::testing::TestParamInfo<NoDisplayCase>& info) {
                             return std::string(info.param.name);
                         });

// The messages Qt gives while its window application starts are held back only until it has
// started: a start on the offscreen platform still shows them (here the plugin loader's, of
// the platform plugins it looks at then).
TEST_F(Program, QtsMessagesOfAStartThatWorksPassOn) {
    Env env = Environment("offscreen");
    env["QT_LOGGING_RULES"] = "qt.core.plugin.loader=true";
    ProgramProcess p(kProgram, {"--lang", "en"}, env, Root());
    ASSERT_TRUE(p.WaitFor([&] { return fs::exists(UserData()); })) << p.Stderr();
    p.Signal(SIGTERM);
    const std::optional<int> status = p.Wait();
    ASSERT_TRUE(status && WIFEXITED(*status)) << p.Stderr();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << p.Stderr();
    EXPECT_EQ(p.Stderr().find("cannot open a display"), std::string::npos) << p.Stderr();
    EXPECT_NE(p.Stderr().find("platforms/libqoffscreen.so"), std::string::npos) << p.Stderr();
}

TEST_F(Program, ConfigThatIsAFolderIsRefused) {
    ProgramProcess p(kProgram, {"--config", Root().string()}, Environment("xcb"), Root());
    const std::optional<int> status = p.Wait();
    ASSERT_TRUE(status && WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 1);
    EXPECT_NE(p.Stderr().find(Root().string()), std::string::npos) << p.Stderr();
}

// ---- What the parse gives the program.

TEST(CommandLineParse, Values) {
    CommandLine c = ParseCommandLine({"orvane", "--config", "a.ini", "--portable", "--connect",
                                      "--lang", "EN", "-platform", "offscreen"});
    EXPECT_EQ(c.action, CommandLine::Action::Run) << c.message.toStdString();
    EXPECT_EQ(c.config, QStringLiteral("a.ini"));
    EXPECT_TRUE(c.portable);
    EXPECT_TRUE(c.connect);
    EXPECT_EQ(c.language, QStringLiteral("en"));

    c = ParseCommandLine({"orvane"});
    EXPECT_EQ(c.action, CommandLine::Action::Run);
    EXPECT_TRUE(c.config.isEmpty());
    EXPECT_TRUE(c.language.isEmpty());
    EXPECT_FALSE(c.portable);
    EXPECT_FALSE(c.connect);

    EXPECT_EQ(LanguageArgument({"orvane", "--lang", "en"}), QStringLiteral("en"));
    EXPECT_EQ(LanguageArgument({"orvane", "--lang=zh"}), QStringLiteral("zh"));
    EXPECT_EQ(LanguageArgument({"orvane", "--", "--lang=zh"}), QString());
}

// ---- The end on a signal: the program runs offscreen in the Modbus UDP mode with --connect,
// so the receive log holds the link's notice; the signal must save it and the window keys.

struct SignalCase {
    const char* name;
    int signalNumber;
};

class SignalSave : public Program, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalSave, SavesLogsAndSettingsLikeAClose) {
    const fs::path ini = Root() / "window.ini";
    std::ofstream(ini) << "[System]\nMd_type=1\nAddressLen=17\n[UDP]\nIP=127.0.0.1\nPort=1502\n";
    ProgramProcess p(kProgram, {"--config", ini.string(), "--connect"}, Environment("offscreen"),
                     Root());
    // The log folder is made after the signals are caught and before the link is opened.
    ASSERT_TRUE(p.WaitFor([&] { return fs::is_directory(UserData()); })) << p.Stderr();
    p.Signal(GetParam().signalNumber);
    const std::optional<int> status = p.Wait();
    ASSERT_TRUE(status.has_value()) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                    << p.Stderr();
    EXPECT_EQ(WEXITSTATUS(*status), 0) << p.Stderr();

    const std::vector<std::string> logs = Names(UserData());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("Modbus UDP_In_", 0), 0u) << logs[0];
    EXPECT_NE(ProgramProcess::Read(UserData() / logs[0]).find("Connected."), std::string::npos);

    const std::string text = ProgramProcess::Read(ini);
    EXPECT_NE(text.find("Splitter1="), std::string::npos) << text; // window keys of the close
    EXPECT_NE(text.find("AddressLen=17"), std::string::npos) << text;
    EXPECT_NE(text.find("Md_type=1"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalSave,
                         ::testing::Values(SignalCase{"Term", SIGTERM},
                                           SignalCase{"Hangup", SIGHUP},
                                           SignalCase{"Interrupt", SIGINT}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                             return std::string(info.param.name);
                         });

// A signal while a link is busy: a TCP connect that can never complete (the listener's backlog
// is full, and no time limit of our own applies), or an open serial port with its reader and
// writer threads. The close must not wait for the connect, and must end the serial threads.
class SignalWhileLinked : public Program {
protected:
    // `device`: a file the open link holds, waited for before the signal; empty: none.
    void RunAndTerminate(const std::string& settings, const std::string& device = {}) {
        const fs::path ini = Root() / "linked.ini";
        std::ofstream(ini) << settings;
        ProgramProcess p(kProgram, {"--config", ini.string(), "--connect"},
                         Environment("offscreen"), Root());
        ASSERT_TRUE(p.WaitFor([&] { return fs::is_directory(UserData()); })) << p.Stderr();
        if (!device.empty()) {
            ASSERT_TRUE(p.WaitFor([&] { return p.HasOpen(device); })) << p.Stderr();
        }
        p.Signal(SIGTERM);
        const std::optional<int> status = p.Wait();
        ASSERT_TRUE(status.has_value()) << "the program did not end";
        ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << "\n"
                                        << p.Stderr();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << p.Stderr();
        EXPECT_NE(ProgramProcess::Read(ini).find("Splitter1="), std::string::npos);
    }
};

TEST_F(SignalWhileLinked, TcpConnectThatNeverCompletes) {
    FullBacklogListener silent;
    RunAndTerminate("[System]\nMd_type=0\nTCPConnectTimeout=0\n[TCP]\nIP=127.0.0.1\nPort=" +
                    std::to_string(silent.Port()) + "\nBoundIP=\n");
}

TEST_F(SignalWhileLinked, SerialPortOpen) {
    PtyPair pty;
    RunAndTerminate("[System]\nMd_type=2\n[RTU]\nComm=" + pty.PathA() + "\nBandRate=12\n",
                    pty.PathA());
}

// The program in its build folder, started without options: settings and logs in the user's
// folders, nothing new beside the program.
TEST_F(Program, BuildFolderWritesOnlyToTheUserFolders) {
    const fs::path folder = fs::path(kProgram).parent_path();
    ASSERT_TRUE(fs::exists(folder / kBuildTreeMarker));
    const std::vector<std::string> before = Names(folder);
    ProgramProcess p(kProgram, {}, Environment("offscreen"), Root());
    ASSERT_TRUE(p.WaitFor([&] { return fs::is_directory(UserData()); })) << p.Stderr();
    p.Signal(SIGTERM);
    const std::optional<int> status = p.Wait();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << p.Stderr();
    EXPECT_NE(ProgramProcess::Read(UserIni()).find("Splitter2="), std::string::npos);
    EXPECT_EQ(Names(folder), before);
}

// A read-only program folder holding an orvane.ini: its settings are the user's first ones,
// saved to the user's file; the file beside the program stays as it was.
TEST_F(Program, ReadOnlyProgramFolderSeedsTheUserFile) {
    const fs::path folder = Root() / "opt";
    fs::create_directories(folder);
    const fs::path program = folder / "orvane";
    std::error_code ec;
    fs::create_hard_link(kProgram, program, ec);
    if (ec) {
        fs::copy_file(kProgram, program, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    const std::string beside = "[System]\nAddressLen=23\nCommand=01 03 00 00 00 01\n";
    std::ofstream(folder / "orvane.ini") << beside;
    ReadOnlyFolder readOnly(folder);
    if (!readOnly.Ready()) {
        GTEST_SKIP() << "no way to make a folder read-only here";
    }
    ProgramProcess p(program.string(), {}, Environment("offscreen"), Root());
    ASSERT_TRUE(p.WaitFor([&] { return fs::is_directory(UserData()); })) << p.Stderr();
    p.Signal(SIGTERM);
    const std::optional<int> status = p.Wait();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << p.Stderr();
    const std::string text = ProgramProcess::Read(UserIni());
    EXPECT_NE(text.find("AddressLen=23"), std::string::npos) << text;
    EXPECT_NE(text.find("Splitter2="), std::string::npos) << text;
    EXPECT_EQ(ProgramProcess::Read(folder / "orvane.ini"), beside);
    EXPECT_EQ(Names(folder), (std::vector<std::string>{"orvane", "orvane.ini"}));
}

// ---- The language: the program's English texts from the .qm built beside the program, Qt's
// own texts from Qt's catalogues, in both directions.

TEST(Translation, LoadsOurEnglishAndQtsOwnTexts) {
    int argc = 1;
    char name[] = "orvane";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const QString folder = QString::fromStdString(fs::path(kProgram).parent_path().string());
    const char* ours = "启动后立即建立连接。";
    {
        const UiTranslation english(UiLanguage::English, folder);
        EXPECT_TRUE(english.ProgramTextsLoaded());
        EXPECT_EQ(QCoreApplication::translate("CommandLine", ours).toStdString(),
                  "Open the link at start.");
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes").toStdString(), "&Yes");
    }
    {
        const UiTranslation chinese(UiLanguage::Chinese, folder);
        EXPECT_TRUE(chinese.ProgramTextsLoaded());
        EXPECT_EQ(QCoreApplication::translate("CommandLine", ours).toStdString(), ours);
        // Qt's standard button in Chinese (qt6-translations-l10n).
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "&Yes").toStdString(), "是(&Y)");
    }
    // Nowhere to find the program's catalogue: reported, the texts stay Chinese.
    QTemporaryDir empty;
    const UiTranslation missing(UiLanguage::English, empty.path());
    EXPECT_FALSE(missing.ProgramTextsLoaded());
    EXPECT_EQ(QCoreApplication::translate("CommandLine", ours).toStdString(), ours);
}

// The language stored in the settings file, overridden by --lang; told by what the program
// says when the English catalogue is missing (the program runs from a folder without one).
struct LanguageCase {
    const char* name;
    const char* stored; // nullptr: no Language key
    std::vector<std::string> args;
    bool wantsEnglish;
};

const LanguageCase kLanguageCases[] = {
    {"StoredEnglish", "en", {}, true},
    {"StoredChinese", "zh", {}, false},
    {"NothingStored", nullptr, {}, false},
    {"ArgumentOverridesStoredEnglish", "en", {"--lang", "zh"}, false},
    {"ArgumentOverridesStoredChinese", "zh", {"--lang", "en"}, true},
};

class LanguageChoice : public Program, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageChoice, StoredOrGiven) {
    const LanguageCase& c = GetParam();
    const fs::path folder = Root() / "bin";
    fs::create_directories(folder);
    const fs::path program = folder / "orvane";
    std::error_code ec;
    fs::create_hard_link(kProgram, program, ec);
    if (ec) {
        fs::copy_file(kProgram, program, ec);
        ASSERT_FALSE(ec) << ec.message();
    }
    const fs::path ini = Root() / "lang.ini";
    std::ofstream(ini) << "[System]\n"
                       << (c.stored ? std::string("Language=") + c.stored : "") << "\n";
    std::vector<std::string> args{"--config", ini.string()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ProgramProcess p(program.string(), args, Environment("offscreen"), Root());
    ASSERT_TRUE(p.WaitFor([&] { return fs::is_directory(UserData()); })) << p.Stderr();
    p.Signal(SIGTERM);
    const std::optional<int> status = p.Wait();
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << p.Stderr();
    EXPECT_EQ(p.Stderr().find("找不到英文界面的翻译文件。") != std::string::npos, c.wantsEnglish)
        << p.Stderr();
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageChoice, ::testing::ValuesIn(kLanguageCases),
                         [](const ::testing::TestParamInfo<LanguageCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
