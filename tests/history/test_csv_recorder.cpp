// CSV records and the recorder's files, read back by Python's csv module: quoting, the byte
// order mark, file names, a new file for a new header, rotation, and a full disk.
#include "history/csv.h"
#include "history/csv_recorder.h"
#include "history/python_csv.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

using namespace orvane::history;
namespace fs = std::filesystem;

namespace {

struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/orvane-history-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

std::string FileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Csv, FieldsAreQuotedAsRfc4180Wants) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", ""},
        {"40001", "40001"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"lf\nonly", "\"lf\nonly\""},
        {"Float 单精度浮点(AB CD)", "Float 单精度浮点(AB CD)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvField(c.in), c.out) << c.in;
    }
    EXPECT_EQ(CsvRecord({"a", "b,c", ""}), "a,\"b,c\",\r\n");
}

TEST(Csv, TextsThatASpreadsheetWouldRunAsFormulasGetAnApostrophe) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"=1+2", "'=1+2"},    {"@SUM(A1)", "'@SUM(A1)"}, {"+A1", "'+A1"},        {"-A1", "'-A1"},
        {"-123.5", "-123.5"}, {"+1E3", "+1E3"},          {"-1.2E+7", "-1.2E+7"}, {"AB", "AB"},
        {"-", "'-"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CsvText(c.in), c.out) << c.in;
    }
}

RecorderOptions Options(const fs::path& folder, std::uint64_t rotate = 0) {
    RecorderOptions o;
    o.Folder = folder;
    o.RotateBytes = rotate;
    o.FileStamp = [] { return std::string("20261222_070405"); };
    return o;
}

TEST(CsvRecorder, FileReadsBackWithPythonCsvWithBomAndHeader) {
    TempDir dir;
    CsvRecorder rec(Options(dir.path));
    rec.Start();
    const std::vector<std::string> header = {"时间", "40001", "40001 Float 单精度浮点(AB CD)"};
    const std::vector<std::vector<std::string>> rows = {
        {"2026-12-22 07:04:05.001", "1", "1.5"},
        {"2026-12-22 07:04:05.002", "", "a,\"b\"\r\nc"},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(rec.Record("Modbus TCP", header, r)) << rec.Error();
    }
    rec.Stop();
    ASSERT_EQ(rec.Files().size(), 1u);
    EXPECT_EQ(rec.Files()[0].filename(), "Modbus TCP_Values_20261222_070405.csv");
    const auto csv = orvane::test::ReadWithPythonCsv(rec.Files()[0]);
    ASSERT_TRUE(csv.ok);
    EXPECT_TRUE(csv.bom);
    ASSERT_EQ(csv.rows.size(), 3u);
    EXPECT_EQ(csv.rows[0], header);
    EXPECT_EQ(csv.rows[1], rows[0]);
    EXPECT_EQ(csv.rows[2], rows[1]);
    EXPECT_EQ(rec.Rows(), 2u);
}

TEST(CsvRecorder, NewHeaderStartsANewFileAndNamesNeverCollide) {
    TempDir dir;
    // A file of that name is there already: it stays as it is.
    std::ofstream(dir.path / "Modbus RTU_Values_20261222_070405.csv") << "keep";
    CsvRecorder rec(Options(dir.path));
    rec.Start();
    ASSERT_TRUE(rec.Record("Modbus RTU", {"t", "40001"}, {"1", "10"}));
    ASSERT_TRUE(rec.Record("Modbus RTU", {"t", "40001"}, {"2", "11"}));
    ASSERT_TRUE(rec.Record("Modbus RTU", {"t", "40002"}, {"3", "12"}));
    rec.Stop();
    ASSERT_EQ(rec.Files().size(), 2u);
    EXPECT_EQ(rec.Files()[0].filename(), "Modbus RTU_Values_20261222_070405_2.csv");
    EXPECT_EQ(rec.Files()[1].filename(), "Modbus RTU_Values_20261222_070405_3.csv");
    EXPECT_EQ(FileText(dir.path / "Modbus RTU_Values_20261222_070405.csv"), "keep");
    auto a = orvane::test::ReadWithPythonCsv(rec.Files()[0]);
    auto b = orvane::test::ReadWithPythonCsv(rec.Files()[1]);
    ASSERT_EQ(a.rows.size(), 3u);
    ASSERT_EQ(b.rows.size(), 2u);
    EXPECT_EQ(b.rows[0], (std::vector<std::string>{"t", "40002"}));
    EXPECT_EQ(b.rows[1], (std::vector<std::string>{"3", "12"}));
}

TEST(CsvRecorder, RotatesAtTheSizeAndKeepsEveryRowOnce) {
    TempDir dir;
    const std::uint64_t limit = 200;
    CsvRecorder rec(Options(dir.path, limit));
    rec.Start();
    const std::vector<std::string> header = {"时间", "40001", "40002"};
    const int n = 40;
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(rec.Record("Modbus UDP", header,
                               {"2026-12-22 07:04:05." + std::to_string(100 + i), std::to_string(i),
                                std::to_string(65535 - i)}));
    }
    rec.Stop();
    ASSERT_GT(rec.Files().size(), 2u);
    int next = 0;
    for (const auto& f : rec.Files()) {
        EXPECT_LE(fs::file_size(f), limit) << f;
        auto csv = orvane::test::ReadWithPythonCsv(f);
        ASSERT_TRUE(csv.ok && csv.bom) << f;
        ASSERT_GE(csv.rows.size(), 2u);
        EXPECT_EQ(csv.rows[0], header);
        for (std::size_t r = 1; r < csv.rows.size(); ++r) {
            EXPECT_EQ(csv.rows[r][1], std::to_string(next));
            ++next;
        }
    }
    EXPECT_EQ(next, n);
}

// A full disk (a 16 KiB tmpfs) in the middle of a row: the recording stops with the reason,
// and the file ends at the end of the last whole row, for rows smaller than a page, rows
// that straddle pages and a row larger than a page.
TEST(CsvRecorder, FullDiskStopsTheRecordingAndTheFileEndsAtARowEnd) {
    for (const std::size_t padSize : {std::size_t{100}, std::size_t{1000}, std::size_t{5000}}) {
        SCOPED_TRACE(padSize);
        TempDir dir;
        const fs::path mnt = dir.path / "small";
        fs::create_directories(mnt);
        if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=16k") != 0) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs root): "
                         << std::strerror(errno);
        }
        struct Unmount {
            fs::path p;
            ~Unmount() { ::umount2(p.c_str(), MNT_DETACH); }
        } unmount{mnt};
        CsvRecorder rec(Options(mnt));
        rec.Start();
        const std::vector<std::string> header = {"时间", "v"};
        const std::string pad(padSize, '7');
        int written = 0;
        for (int i = 0; i < 1000 && rec.Record("Modbus TCP", header, {std::to_string(i), pad});
             ++i) {
            ++written;
        }
        EXPECT_FALSE(rec.Recording());
        EXPECT_NE(rec.Error().find("No space left on device"), std::string::npos) << rec.Error();
        EXPECT_GT(written, 1);
        EXPECT_LT(written, 1000);
        // A later read is refused quietly; the rows already written read back whole, and
        // nothing follows the last of them.
        EXPECT_FALSE(rec.Record("Modbus TCP", header, {"x", pad}));
        const std::string text = FileText(rec.Files().at(0));
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        auto csv = orvane::test::ReadWithPythonCsv(rec.Files().at(0));
        ASSERT_TRUE(csv.ok);
        ASSERT_EQ(static_cast<int>(csv.rows.size()), written + 1); // header + whole rows only
        for (int i = 0; i < written; ++i) {
            EXPECT_EQ(csv.rows[static_cast<std::size_t>(i) + 1][0], std::to_string(i));
            EXPECT_EQ(csv.rows[static_cast<std::size_t>(i) + 1][1], pad);
        }
        std::printf("rows of %zu bytes: %d whole rows, file of %zu bytes on a 16 KiB disk\n",
                    padSize, written, text.size());
    }
}

TEST(CsvRecorder, UnwritableFolderFailsAtTheFirstRow) {
    CsvRecorder rec(Options("/proc/orvane-no-such-folder"));
    rec.Start();
    EXPECT_FALSE(rec.Record("Modbus TCP", {"a"}, {"1"}));
    EXPECT_FALSE(rec.Recording());
    EXPECT_FALSE(rec.Error().empty());
}

} // namespace
