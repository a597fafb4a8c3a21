// The settings file through the program's real window: files as editors, other programs and
// broken disks leave them, read at the window's start and written at its close, then checked
// on disk byte by byte. Also stored values outside the controls' ranges.
#include "app/main_controller.h"
#include "app/main_window.h"
#include "master/master_fixture.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QTemporaryDir>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace orvane;
using namespace orvane::test;

namespace {

// Reads raw bytes with no line-end translation, so CR, NUL and byte order marks reach the
// comparisons unchanged. A file that cannot be opened comes back as an empty string, not as an
// error.
std::string ReadBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Truncates and writes in place: an existing file keeps its mode and its other names. The parent
// folder must exist, and a failed write is not reported. The stream closes on return, so the bytes
// are there before a window starts.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// The mask drops the file type bits: a regular file's st_mode of 0100444 gives 0444. stat follows
// symlinks, and as st starts zeroed, a failed call gives 0.
mode_t ModeOf(const fs::path& file) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    return st.st_mode & 07777;
}

// Builds the byte image of a UTF-16 file, byte order mark first. Characters beyond the 16-bit
// range pass through as their two surrogate units.
std::string Utf16(const std::string& utf8, bool bigEndian) {
    const std::u16string text = QString::fromStdString(utf8).toStdU16String();
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : text) {
        const char hi = static_cast<char>(u >> 8);
        const char lo = static_cast<char>(u & 0xFF);
        // 中 is U+4E2D, so it goes out as 4E 2D big-endian and 2D 4E little-endian. ASCII letters
        // have a zero high byte; appending single chars keeps those zeros in the string.
        out += bigEndian ? hi : lo;
        out += bigEndian ? lo : hi;
    }
    return out;
}

// Reverse of Utf16. Whatever does not start with FE FF is taken as little-endian and the first two
// bytes are dropped unseen, so callers assert the expected mark before they decode.
std::string FromUtf16(const std::string& bytes) {
    const bool be = bytes.starts_with("\xFE\xFF");
    std::u16string text;
    // Steps by whole units behind the mark: with 5 bytes it reads the pair at 2 and 3, and the odd
    // last byte is left out. An empty input gives an empty text.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        // Without the unsigned cast a byte such as 0xFF could become -1 and its sign bits would
        // overwrite the other half of the unit.
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        text += static_cast<char16_t>(be ? (a << 8 | b) : (b << 8 | a));
    }
    return QString::fromStdU16String(text).toStdString();
}

// The order of a directory listing is unspecified, so callers check the count before they look at
// the first entry. A missing folder throws.
std::vector<fs::path> AsideCopies(const fs::path& folder) {
    std::vector<fs::path> copies;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().starts_with("orvane.ini.bad-")) {
            copies.push_back(e.path());
        }
    }
    return copies;
}

// Looks for .tmp anywhere in the name, not just at its end, in this one folder without its
// subfolders.
bool HasTemporaryLeftOver(const fs::path& folder) {
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().find(".tmp") != std::string::npos) {
            return true;
        }
    }
    return false;
}

// The program beside its settings file in a folder of its own; the user's folders point into
// the test's folder so nothing outside it is touched.
class SettingsFileWindow : public ::testing::Test {
public:
    // The variables must be set before Start, since the window looks for the user's folders while
    // it runs. They belong to the whole process and stay set after the test.
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = fs::path(tmp.path().toStdString());
        SetFolder(root / "prog");
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    }
    // The order matters: the window closes while its folders are still mounted, then the mounts
    // go, and only after that does the destructor of tmp delete the tree. MNT_DETACH takes a mount
    // away even if something still holds it open.
    void TearDown() override {
        Close();
        for (const fs::path& m : mounts) {
            ::umount2(m.c_str(), MNT_DETACH);
        }
    }
    // Only the folder is created. exe is just a path that tells the controller where the program
    // would lie, and ini is the file expected beside it. Call this before Start, which hands exe
    // over.
    void SetFolder(const fs::path& folder) {
        prog = folder;
        fs::create_directories(prog);
        exe = prog / "orvane";
        ini = prog / "orvane.ini";
    }
    // Close an earlier window first: assigning form here would destroy the old form ahead of the
    // controller that was built on it.
    void Start() {
        form = std::make_unique<TMainForm>();
        ctl = std::make_unique<TMainController>(*form, exe);
        ctl->ErrorBox = [](const QString&) {};
        form->show();
        Pump(10);
    }
    // The user changes one window key, so the close has something to write.
    void Close(int beginAddress = 33) {
        // Makes a repeated call harmless: TearDown closes again after tests that have already
        // closed, and a test may never have started a window.
        if (!form) {
            return;
        }
        form->ui().edtBeginAddress->setValue(beginAddress);
        form->close();
        Pump(10);
        // The controller was built on a reference to the form, so it has to go first.
        ctl.reset();
        form.reset();
    }
    // Needs an open window, so the status is checked between Start and Close.
    std::string Status() const { return form->ui().RzStatusPane2->text().toStdString(); }
    // A small file system of our own (root only); false when mounting is refused.
    bool MountTmpfs(const fs::path& at, const char* options) {
        fs::create_directories(at);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) {
            return false;
        }
        // Only a mount that succeeded is recorded, so TearDown does not try to unmount a plain
        // folder. After a refusal the caller reads errno for its skip message.
        mounts.push_back(at);
        return true;
    }

    // Declared first and so destroyed last, after the controller, the form and the paths that use
    // the folder.
    QTemporaryDir tmp;
    fs::path root, prog, exe, ini;
    std::vector<fs::path> mounts;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<TMainController> ctl;
};

// The values are chosen to be told apart: BeginAddress=5 differs from the 33 that Close sets, so
// 33 on disk proves a save, and ID=7 differs from the 0 shown when no file was read. The comment
// and MyOwnKey show whether foreign text survives.
const std::string kPlain = "; written by hand\n"
                           "[System]\n"
                           "ID=7\n"
                           "BeginAddress=5\n"
                           "MyOwnKey=keep me\n"
                           "[TCP]\n"
                           "Port=1502\n";

// One file state and its expected outcome. prepare runs in a fresh folder before the start, status
// is compared while the window is open, and check runs after the first close, before the second
// round.
struct FileCase {
    // More than a label: the loop picks extra expectations by the prefixes "a folder" and
    // "unwritable Data", so renaming those cases changes what is checked.
    const char* name;
    std::function<void(SettingsFileWindow&)> prepare; // leaves the file (and folder) as found
    // An empty string demands an empty pane, not merely any text.
    const char* status;                               // part of RzStatusPane2 after the start
    std::function<void(SettingsFileWindow&)> check;   // what is on disk after the close
};

TEST_F(SettingsFileWindow, BrokenAndProtectedFilesAfterAStartAndAClose) {
    const FileCase cases[] = {
        {"NUL byte: everything after it is read, the file is copied aside first",
         [](SettingsFileWindow& t) {
             // The length is needed because a string built from the bare literal would stop at the
             // first NUL, after 14 bytes. The count is 9 for [System], 5 for ID, 2 NULs, 5 for
             // junk and 15 for BeginAddress, each with its line end: 36.
             WriteBytes(t.ini, std::string("[System]\nID=7\n\0\0junk\nBeginAddress=5\n", 36) +
                                   "[TCP]\nPort=1502\n");
         },
         ".bad-",
         [](SettingsFileWindow& t) {
             const auto copies = AsideCopies(t.prog);
             ASSERT_EQ(copies.size(), 1u);
             EXPECT_EQ(ReadBytes(copies[0]),
                       std::string("[System]\nID=7\n\0\0junk\nBeginAddress=5\n", 36) +
                           "[TCP]\nPort=1502\n");
             // The live file has lost its NULs, yet the text and the section that stood behind
             // them are still there. The copy above keeps the original bytes.
             const std::string now = ReadBytes(t.ini);
             EXPECT_EQ(now.find('\0'), std::string::npos);
             EXPECT_NE(now.find("Port=1502"), std::string::npos) << now;
             EXPECT_NE(now.find("junk"), std::string::npos) << now;
             EXPECT_EQ(ReadAllSettings(t.ini).TcpSettings.Port, 1502);
         }},
        {"UTF-16 LE with BOM stays UTF-16 LE",
         [](SettingsFileWindow& t) { WriteBytes(t.ini, Utf16(kPlain + "; 中文注释\n", false)); },
         "",
         [](SettingsFileWindow& t) {
             const std::string bytes = ReadBytes(t.ini);
             ASSERT_TRUE(bytes.starts_with("\xFF\xFE"));
             const std::string text = FromUtf16(bytes);
             EXPECT_NE(text.find("; 中文注释"), std::string::npos) << text;
             EXPECT_NE(text.find("BeginAddress=33"), std::string::npos);
             EXPECT_NE(text.find("MyOwnKey=keep me"), std::string::npos);
             EXPECT_EQ(ReadAllSettings(t.ini).TcpSettings.Port, 1502);
         }},
        {"UTF-16 BE with BOM stays UTF-16 BE",
         [](SettingsFileWindow& t) { WriteBytes(t.ini, Utf16(kPlain, true)); }, "",
         [](SettingsFileWindow& t) {
             const std::string bytes = ReadBytes(t.ini);
             ASSERT_TRUE(bytes.starts_with("\xFE\xFF"));
             EXPECT_NE(FromUtf16(bytes).find("BeginAddress=33"), std::string::npos);
             EXPECT_EQ(ReadAllSettings(t.ini).ID, 7);
         }},
        {"UTF-8 BOM is kept",
         [](SettingsFileWindow& t) { WriteBytes(t.ini, "\xEF\xBB\xBF" + kPlain); }, "",
         [](SettingsFileWindow& t) {
             const std::string bytes = ReadBytes(t.ini);
             // Matching from the very first byte also shows that the mark is written once: a
             // second one would push the comment line away.
             EXPECT_TRUE(bytes.starts_with("\xEF\xBB\xBF; written by hand\n[System]\nID=7\n"));
             EXPECT_EQ(ReadAllSettings(t.ini).ID, 7);
         }},
        {"CRLF lines stay CRLF, new lines too",
         [](SettingsFileWindow& t) {
             WriteBytes(t.ini, "[System]\r\nID=7\r\nBeginAddress=5\r\n[TCP]\r\nPort=1502\r\n");
         },
         "",
         [](SettingsFileWindow& t) {
             const std::string text = ReadBytes(t.ini);
             for (std::size_t i = 0; i < text.size(); ++i) {
                 if (text[i] == '\n') {
                     // The test on i comes first because a line feed at position 0 has no byte
                     // before it.
                     ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "bare LF at " << i;
                 }
             }
             EXPECT_NE(text.find("BeginAddress=33\r\n"), std::string::npos);
         }},
        {"comments, lines without = and unknown keys survive",
         [](SettingsFileWindow& t) {
             WriteBytes(t.ini, "; mine\n[System]\n# hash comment\nMyKey=1\nno equals here\nID=7\n"
                               "[Mine]\nA=b\n");
         },
         "",
         [](SettingsFileWindow& t) {
             const std::string text = ReadBytes(t.ini);
             // Each piece must be found unbroken, so the first one also proves that its four lines
             // kept their order. New keys may land between the pieces.
             for (const char* line : {"; mine\n[System]\n# hash comment\nMyKey=1\n",
                                      "no equals here\n", "[Mine]\nA=b\n"}) {
                 EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
             }
         }},
        {"last line without its line end",
         [](SettingsFileWindow& t) { WriteBytes(t.ini, "[System]\nID=7\n[TCP]\nPort=1502"); }, "",
         [](SettingsFileWindow& t) {
             const Settings back = ReadAllSettings(t.ini);
             // Anything appended straight behind the last digit would change this value, so
             // reading 1502 back shows that the missing line end did no damage.
             EXPECT_EQ(back.TcpSettings.Port, 1502);
             EXPECT_EQ(back.BeginAddress, 33);
             EXPECT_EQ(back.ID, 7);
         }},
        {"ANSI (GBK) text: read, the original copied aside before it is rewritten as UTF-8",
         [](SettingsFileWindow& t) {
             WriteBytes(t.ini, "[System]\nID=7\nMyNote=\xD6\xD0\xCE\xC4\n");
         },
         ".bad-",
         [](SettingsFileWindow& t) {
             // The same two characters, now as UTF-8; the copy aside must still hold the four
             // original bytes.
             EXPECT_NE(ReadBytes(t.ini).find("MyNote=中文\n"), std::string::npos);
             ASSERT_EQ(AsideCopies(t.prog).size(), 1u);
             EXPECT_EQ(ReadBytes(AsideCopies(t.prog)[0]),
                       "[System]\nID=7\nMyNote=\xD6\xD0\xCE\xC4\n");
         }},
        {"read-only 0444: never overwritten, the start says so",
         [](SettingsFileWindow& t) {
             WriteBytes(t.ini, kPlain);
             // The mode is set after the writing, since an ordinary user could no longer open the
             // file for writing afterwards.
             fs::permissions(t.ini, fs::perms::owner_read | fs::perms::group_read |
                                        fs::perms::others_read);
         },
         "只读",
         [](SettingsFileWindow& t) {
             // Close did set the address to 33, but the file must still say 5.
             EXPECT_EQ(ReadBytes(t.ini), kPlain);
             EXPECT_EQ(ModeOf(t.ini), 0444u);
         }},
        {"private 0600 stays 0600",
         [](SettingsFileWindow& t) {
             WriteBytes(t.ini, kPlain);
             fs::permissions(t.ini, fs::perms::owner_read | fs::perms::owner_write);
         },
         "",
         [](SettingsFileWindow& t) {
             EXPECT_EQ(ModeOf(t.ini), 0600u);
             // The mode alone would also be right for an untouched file; the 33 proves that it was
             // really saved.
             EXPECT_EQ(ReadAllSettings(t.ini).BeginAddress, 33);
         }},
        {"symlink: the target is written, the link stays",
         [](SettingsFileWindow& t) {
             fs::create_directories(t.root / "dotfiles");
             WriteBytes(t.root / "dotfiles" / "orvane.ini", kPlain);
             // A relative target is resolved from the folder of the link, so it leads from prog to
             // the sibling folder dotfiles.
             fs::create_symlink("../dotfiles/orvane.ini", t.ini);
         },
         "",
         [](SettingsFileWindow& t) {
             // symlink_status looks at the link itself, where a plain status would follow it to
             // the target.
             EXPECT_TRUE(fs::is_symlink(fs::symlink_status(t.ini)));
             EXPECT_EQ(ReadAllSettings(t.root / "dotfiles" / "orvane.ini").BeginAddress, 33);
             // The loop searches prog only, so the folder of the target needs its own search.
             EXPECT_FALSE(HasTemporaryLeftOver(t.root / "dotfiles"));
         }},
        // A folder beside the program is no settings file (the user's file is used); a folder
        // in the user's file's place is.
        {"a folder under the user's file's name: defaults, reported, left alone",
         [](SettingsFileWindow& t) {
             const fs::path user = t.root / "config" / "orvane" / "orvane.ini";
             fs::create_directories(user / "inside");
             // The file inside makes a removed or replaced folder show up in the check.
             WriteBytes(user / "inside" / "note", "x");
         },
         "无法读取",
         [](SettingsFileWindow& t) {
             const fs::path user = t.root / "config" / "orvane" / "orvane.ini";
             EXPECT_TRUE(fs::is_directory(user));
             EXPECT_EQ(ReadBytes(user / "inside" / "note"), "x");
         }},
        {"hard link: both names keep one file",
         [](SettingsFileWindow& t) {
             WriteBytes(t.root / "shared.ini", kPlain);
             fs::create_hard_link(t.root / "shared.ini", t.ini);
         },
         "",
         [](SettingsFileWindow& t) {
             // Renaming a new file over one name would leave that name with a count of 1 and the
             // other with the old text. A count of 2, and 33 read through the other name, show
             // that the shared file itself was written.
             EXPECT_EQ(fs::hard_link_count(t.ini), 2u);
             EXPECT_EQ(ReadAllSettings(t.root / "shared.ini").BeginAddress, 33);
         }},
        {"unwritable Data folder: automatic saving off for the run and said so, its stored "
         "value kept",
         [](SettingsFileWindow& t) {
             WriteBytes(t.ini, kPlain + "AutoSave=1\n");
             // A regular file where a folder is expected fails with "Not a directory" for root
             // too, which permission bits would not ensure. The user's data folder below is
             // blocked in the same way, so no fallback remains.
             WriteBytes(t.prog / "Data", "a file, no folder");
             WriteBytes(t.root / "blocker", "x");
             setenv("XDG_DATA_HOME", (t.root / "blocker" / "data").c_str(), 1);
         },
         "/prog/Data 无法写入（Not a directory），收发日志不会自动保存。",
         [](SettingsFileWindow& t) {
             const Settings back = ReadAllSettings(t.ini);
             EXPECT_EQ(back.BeginAddress, 33);
             // The check box is disabled for this run, but the stored wish must not be overwritten
             // with that state.
             EXPECT_TRUE(back.AutoSave);
         }},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty tree, including the user's config folder. XDG_DATA_HOME
        // is set again below because a case may point it elsewhere.
        fs::remove_all(root);
        fs::create_directories(root);
        SetFolder(root / "prog");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        c.prepare(*this);
        Start();
        if (*c.status == '\0') {
            EXPECT_EQ(Status(), "");
        } else {
            EXPECT_NE(Status().find(c.status), std::string::npos) << Status();
        }
        const bool folder = std::string(c.name).starts_with("a folder");
        // Every case but the folder one stores ID=7; there nothing can be read, and the default 0
        // is shown.
        EXPECT_EQ(form->ui().edtID->value(), folder ? 0 : 7);
        if (std::string(c.name).starts_with("unwritable Data")) {
            EXPECT_FALSE(form->ui().CB_AutoSave->isEnabled());
        }
        Close();
        // A failed ASSERT inside check leaves only that function, so the loop still goes on to the
        // next case.
        c.check(*this);
        EXPECT_FALSE(HasTemporaryLeftOver(prog));
        if (folder) {
            continue;
        }
        // A second start and close adds nothing: the file does not grow by itself.
        const std::string once = ReadBytes(ini);
        Start();
        // Sets 33 again, the value already stored, so this round has no changed key and the bytes
        // must stay equal.
        Close();
        EXPECT_EQ(ReadBytes(ini), once);
        // The first close has already written a cleaned file, so the second start has no reason
        // for another copy aside.
        EXPECT_LE(AsideCopies(prog).size(), 1u);
    }
}

TEST_F(SettingsFileWindow, SectionWithoutItsBracketNeverGrowsTheFile) {
    WriteBytes(ini, "[System]\nID=7\n[Broken\nFoo\n[TCP]\nPort=1502\n");
    std::string previous;
    for (int run = 0; run < 3; ++run) {
        Start();
        EXPECT_EQ(form->ui().edtID->value(), 7);
        Close();
        const std::string now = ReadBytes(ini);
        // The first run may add keys to the file, so the comparison starts with the second.
        if (run > 0) {
            EXPECT_EQ(now, previous) << "run " << run;
        }
        previous = now;
    }
    // A repeated header would move the last match behind the first, so equal positions rule out a
    // second copy.
    EXPECT_EQ(previous.find("[Broken\nFoo\n"), previous.rfind("[Broken")) << previous;
    EXPECT_EQ(ReadAllSettings(ini).TcpSettings.Port, 1502);
}

TEST_F(SettingsFileWindow, FullDiskLeavesTheOldFile) {
    if (!MountTmpfs(root / "small", "size=64k")) {
        GTEST_SKIP() << "mounting a tmpfs was refused: " << std::strerror(errno);
    }
    // Called after the mount, so that the settings file and every attempt to save it lie on the
    // small file system.
    SetFolder(root / "small");
    WriteBytes(ini, kPlain);
    Start();
    // Fill the file system up to its last byte.
    {
        std::ofstream fill(prog / "filler", std::ios::binary);
        const std::string block(512, 'x');
        while (fill.write(block.data(), static_cast<std::streamsize>(block.size()))) {
            // Flushing hands each block to the file system at once. When space runs out the flush
            // puts the stream in a bad state and the next write ends the loop, after at most 128
            // blocks of 512 bytes in 64 KiB.
            fill.flush();
        }
    }
    Close();
    // The close tried to store 33 with no room left. Truncating the old file before writing would
    // have lost it here.
    EXPECT_EQ(ReadBytes(ini), kPlain);
    EXPECT_FALSE(HasTemporaryLeftOver(prog));
    // Room again: the next close saves.
    fs::remove(prog / "filler");
    Start();
    // A value other than the usual 33, so that it can only come from this save.
    Close(44);
    EXPECT_EQ(ReadAllSettings(ini).BeginAddress, 44);
}

TEST_F(SettingsFileWindow, BindMountedFileIsWrittenInPlace) {
    // The settings file is a mount point of its own (a container's or a sandbox's bind mount):
    // a rename over it is impossible.
    WriteBytes(root / "outside.ini", kPlain);
    // A file can only be bind-mounted over an existing file. Its content does not matter, as the
    // mount covers it with outside.ini.
    WriteBytes(ini, "");
    if (::mount((root / "outside.ini").c_str(), ini.c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "bind mount refused: " << std::strerror(errno);
    }
    mounts.push_back(ini);
    Start();
    Close();
    // Read through the outer name, which shows that the save reached the mounted file itself.
    EXPECT_EQ(ReadAllSettings(root / "outside.ini").BeginAddress, 33);
    EXPECT_NE(ReadBytes(root / "outside.ini").find("MyOwnKey=keep me"), std::string::npos);
    EXPECT_FALSE(HasTemporaryLeftOver(prog));
}

// Stored values outside what the window's controls accept fall back to the key's default; a
// length within its area's limit survives a start and a close.
TEST_F(SettingsFileWindow, StoredValuesOutsideTheControlsRanges) {
    struct Case {
        const char* keys;
        std::function<void(SettingsFileWindow&)> atStart;
        // May be null, and then only the state at the start is checked.
        std::function<void(const Settings&)> afterClose;
    };
    // The limit for AddressLen depends on the Function stored beside it: 1000 is kept with
    // Function=0, but with Function=2 it falls back to 10.
    const Case cases[] = {
        {"Interval=0\n",
         [](SettingsFileWindow& t) {
             EXPECT_EQ(t.ctl->Master().Config.RequestTimeout, 1000);
             EXPECT_EQ(t.ctl->Master().Timer1().interval(), 1000);
         },
         [](const Settings& s) { EXPECT_EQ(s.RequestTimeout, 1000); }},
        {"Interval=-5\n",
         [](SettingsFileWindow& t) { EXPECT_EQ(t.ctl->Master().Config.RequestTimeout, 1000); },
         nullptr},
        {"Interval=70000\nDelay=0\n",
         [](SettingsFileWindow& t) { EXPECT_EQ(t.ctl->Master().Config.RequestTimeout, 1000); },
         [](const Settings& s) { EXPECT_EQ(s.DataDelay, 30); }},
        {"Function=0\nAddressLen=1000\n",
         [](SettingsFileWindow& t) { EXPECT_EQ(t.form->ui().edtAddressLen->value(), 1000); },
         [](const Settings& s) { EXPECT_EQ(s.AddressLen, 1000); }},
        {"Function=1\nAddressLen=1920\n",
         [](SettingsFileWindow& t) { EXPECT_EQ(t.form->ui().edtAddressLen->value(), 1920); },
         [](const Settings& s) { EXPECT_EQ(s.AddressLen, 1920); }},
        {"Function=2\nAddressLen=1000\n",
         [](SettingsFileWindow& t) { EXPECT_EQ(t.form->ui().edtAddressLen->value(), 10); },
         [](const Settings& s) { EXPECT_EQ(s.AddressLen, 10); }},
        {"AutoReadInterval=1e300\nAutoCommandInterval=inf\n",
         [](SettingsFileWindow& t) {
             // 1e300 is capped at the largest 32-bit int instead of overflowing the timer's
             // interval, while the text inf is named in the status pane.
             EXPECT_EQ(t.ctl->Timer2().interval(), 2147483647);
             EXPECT_NE(t.form->ui().RzStatusPane2->text().toStdString().find("inf"),
                       std::string::npos);
         },
         nullptr},
        {"ModbusAddress=300\nID=70000\nOutNum=0\n",
         [](SettingsFileWindow& t) {
             // Each key falls back by itself: 300 becomes 1, 70000 becomes 0, and an OutNum of 0
             // becomes 100.
             EXPECT_EQ(t.form->ui().edtModbusAddress->value(), 1);
             EXPECT_EQ(t.form->ui().edtID->value(), 0);
             EXPECT_EQ(t.form->ui().NE_OutNum->value(), 100);
         },
         [](const Settings& s) { EXPECT_EQ(s.ModbusAddress, 1); }},
        // The log folder's limit: shown beside automatic saving, a bad value is off, a change
        // is stored at the close.
        {"LogKeepMB=300\nLogKeepDays=-1\n",
         [](SettingsFileWindow& t) {
             // 300 is within range and is shown as it is; only the -1 for the days counts as off.
             EXPECT_EQ(t.form->ui().CbB_LogKeep->currentText().toStdString(), "日志保留 300 MB");
             t.form->ui().CbB_LogKeep->setCurrentIndex(5);
             EXPECT_EQ(t.form->ui().CbB_LogKeep->currentText().toStdString(), "日志保留 7 天");
         },
         [](const Settings& s) {
             // Choosing a limit in days switches off the one in megabytes, so the stored 300 is
             // replaced by 0.
             EXPECT_EQ(s.LogKeepMB, 0);
             EXPECT_EQ(s.LogKeepDays, 7);
         }},
        {"LogKeepMB=2000000\n",
         [](SettingsFileWindow& t) {
             EXPECT_EQ(t.form->ui().CbB_LogKeep->currentText().toStdString(), "日志全部保留");
         },
         [](const Settings& s) { EXPECT_EQ(s.LogKeepMB, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The whole file is replaced, so nothing that the previous case saved carries over.
        WriteBytes(ini, std::string("[System]\n") + c.keys);
        Start();
        c.atStart(*this);
        Close();
        if (c.afterClose) {
            c.afterClose(ReadAllSettings(ini));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        // Must happen before QApplication is constructed, because that is when Qt picks its
        // platform plugin. It lets the tests run without a display, while a value set by the
        // caller is kept.
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    // Widgets need an application object. This single one serves all tests and outlives them.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
