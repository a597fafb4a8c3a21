// Keeping the newest log files by size or by age: which names are the program's own, what is
// removed with files of both kinds of limit (their times set), what always stays.
#include "log/log_prune.h"
#include "temp_files.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;
using orvane::test::TempDir;
using orvane::test::WriteFile;

namespace {

TEST(LogPrune, OnlyTheProgramsOwnLogFileNamesMatch) {
    struct Case {
        const char* name;
        bool log;
    } cases[] = {
        {"Modbus TCP_Out_20270103_201500.Rtf", true},
        {"Modbus RTU_In_20270103_201500.Txt", true},
        {"Modbus ASCII Over UDP_IP_InOut_20270103_201500_002.Rtf", true},
        {"Modbus RTU Over TCP_IP_In_20270103_201500_12345.Txt", true},
        {"Modbus TCP_Values_20270103_201500.csv", false}, // a recording
        {"Modbus TCP_Out_20270103_201500.rtf", false},    // not as the panes write it
        {"Modbus TCP_Out_20270103_201500.Rtf.tmp", false},
        {"Modbus TCP_Out_20270103_2015.Rtf", false},
        {"Modbus TCP_Out_20270103_201500_02.Rtf", false},
        {"Modbus TCP_Out_20270103_201500_.Rtf", false},
        {"Modbus TCP_Side_20270103_201500.Rtf", false},
        {"Modbus XYZ_Out_20270103_201500.Rtf", false},
        {"_Out_20270103_201500.Rtf", false},
        {"notes.Txt", false},
        {"orvane.ini", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsLogFileName(c.name), c.log) << c.name;
    }
}

struct Folder {
    TempDir dir{"prune"};
    fs::file_time_type now = fs::file_time_type::clock::now();
    // A file of `kb` KiB modified `hoursAgo` hours before now.
    fs::path Add(const std::string& name, int kb, double hoursAgo) {
        const fs::path p = dir.path() / name;
        WriteFile(p, std::string(std::size_t(kb) * 1024, 'x'));
        fs::last_write_time(p,
                            now - std::chrono::duration_cast<fs::file_time_type::duration>(
                                      std::chrono::duration<double, std::ratio<3600>>(hoursAgo)));
        return p;
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir.path())) {
            out.push_back(e.path().filename().string());
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Log files one hour apart, 300 KiB each, newest first: log0 (now) ... log9 (9 h ago), with
// foreign files among them, older than all and large.
void Fill(Folder& f) {
    for (int i = 0; i < 10; ++i) {
        f.Add("Modbus TCP_In_20270103_" + std::to_string(200000 - i * 10000) + ".Rtf", 300, i);
    }
    f.Add("Modbus TCP_Values_20270101_000000.csv", 2048, 50);
    f.Add("notes.Txt", 2048, 50);
    f.Add("orvane.ini", 1, 50);
    fs::create_directories(f.dir.path() / "old");
    f.Add("old/Modbus TCP_In_20200101_000000.Rtf", 2048, 5000);
    fs::create_symlink(f.dir.path() / "notes.Txt",
                       f.dir.path() / "Modbus TCP_Out_20200101_000000.Txt");
}

std::vector<std::string> Foreign() {
    return {"Modbus TCP_Out_20200101_000000.Txt", "Modbus TCP_Values_20270101_000000.csv",
            "notes.Txt", "old", "orvane.ini"};
}

TEST(LogPrune, OffRemovesNothing) {
    Folder f;
    Fill(f);
    const auto before = f.Names();
    const LogPruneResult r = PruneLogFolder(f.dir.path(), LogKeepLimit{}, {}, {}, f.now);
    EXPECT_TRUE(r.Removed.empty());
    EXPECT_EQ(f.Names(), before);
    EXPECT_FALSE(LogKeepLimit{}.On());
}

// By size, by age and both: the newest files stay, the foreign ones all stay, and the limit
// that says less wins.
TEST(LogPrune, KeepsTheNewestBySizeOrByDays) {
    struct Case {
        LogKeepLimit limit;
        int kept; // log files left, the newest ones
    } cases[] = {
        {{1, 0}, 3},                  // 1 MiB: 3 x 300 KiB fit, the fourth does not
        {{2, 0}, 6},                  // 2 MiB: 6 x 300 KiB
        {{100, 0}, 10}, {{0, 1}, 10}, // everything is younger than a day
        {{1, 1}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit.MegaBytes);
        SCOPED_TRACE(c.limit.Days);
        Folder f;
        Fill(f);
        const LogPruneResult r = PruneLogFolder(f.dir.path(), c.limit, {}, {}, f.now);
        EXPECT_EQ(r.Removed.size(), std::size_t(10 - c.kept));
        EXPECT_EQ(r.KeptBytes, std::uint64_t(c.kept) * 300 * 1024);
        std::vector<std::string> expected = Foreign();
        for (int i = 0; i < c.kept; ++i) {
            expected.push_back("Modbus TCP_In_20270103_" + std::to_string(200000 - i * 10000) +
                               ".Rtf");
        }
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(f.Names(), expected);
    }
}

TEST(LogPrune, DaysGoByTheModificationTime) {
    Folder f;
    f.Add("Modbus RTU_Out_20270103_100000.Txt", 1, 0.5);
    f.Add("Modbus RTU_Out_20270101_100000.Txt", 1, 47);
    f.Add("Modbus RTU_Out_20270102_100000_002.Txt", 1, 49);
    f.Add("Modbus RTU_Out_20261201_100000.Txt", 1, 24 * 30);
    f.Add("Modbus RTU_Values_20261201_100000.csv", 1, 24 * 30);
    PruneLogFolder(f.dir.path(), {0, 2}, {}, {}, f.now);
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"Modbus RTU_Out_20270101_100000.Txt",
                                                   "Modbus RTU_Out_20270103_100000.Txt",
                                                   "Modbus RTU_Values_20261201_100000.csv"}));
}

// The running session's files: the save just made and any file still young enough to be
// being written stay, whatever the limit, but they count towards the size.
TEST(LogPrune, TheRunningSessionsFilesStay) {
    Folder f;
    const fs::path justSaved = f.Add("Modbus UDP_InOut_20270103_120000.Rtf", 2048, 30);
    const fs::path writing = f.Add("Modbus UDP_Out_20270103_200000.Rtf", 2048, 0.001);
    f.Add("Modbus UDP_Out_20270103_110000.Rtf", 10, 31);
    const LogPruneResult r =
        PruneLogFolder(f.dir.path(), {1, 1}, {justSaved}, std::chrono::seconds(10), f.now);
    EXPECT_EQ(r.Removed.size(), 1u);
    EXPECT_EQ(f.Names(), (std::vector<std::string>{"Modbus UDP_InOut_20270103_120000.Rtf",
                                                   "Modbus UDP_Out_20270103_200000.Rtf"}));
}

TEST(LogPrune, AMissingFolderIsNoFault) {
    const LogPruneResult r = PruneLogFolder("/nonexistent/orvane/logs", {1, 1});
    EXPECT_TRUE(r.Removed.empty());
    EXPECT_EQ(r.Failed, 0);
}

} // namespace
