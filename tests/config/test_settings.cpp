/*
 * Checks how the program's ini file is read into Settings and written back, mostly through real
 * files in temporary folders. Reading goes through ReadAllSettings, or ReadDialogNetSettings for
 * the dialog's view of the network keys, and replaces missing or unusable values with defaults.
 * Writing is split in two: WriteWindowSettings stores the window's keys and WriteLinkSettings the
 * link dialog's, and each must leave the other's keys and foreign lines alone. The round-trip
 * tests therefore save a changed Settings, read it back and also look at the raw text, where
 * order, section headers and absent keys show.
 */
#include "config/settings.h"
#include "temp_files.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;

namespace {

using orvane::test::ReadFile;
using orvane::test::TempDir;
using orvane::test::WriteFile;

// The cast to unsigned char matters because std::tolower is undefined for negative values other
// than EOF, and the UTF-8 bytes of a Chinese command text can be negative as plain char.
std::string Lower(std::string s) {
    for (char& c : s) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// "section/key" of every key line, in file order; section names in lower case.
std::vector<std::string> KeyLines(const std::string& text) {
    std::vector<std::string> keys;
    std::istringstream in(text);
    std::string line, section;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF file on the line; dropping it makes both
        // line endings give the same result.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.size() > 2 && line.front() == '[') {
            // For "[TCP]" the bracket is found at 4, so three characters from position 1 give
            // "tcp". Without a closing bracket the count becomes huge and substr takes the rest of
            // the line.
            section = Lower(line.substr(1, line.find(']') - 1));
        } else if (auto eq = line.find('='); eq != std::string::npos && line[0] != ';') {
            // The key keeps its spelling, so "Port=502" under [TCP] gives "tcp/Port" and a
            // comparison also checks the letter case the writer used. Keys ahead of the first
            // section get an empty section name.
            keys.push_back(section + "/" + line.substr(0, eq));
        }
    }
    return keys;
}

// Counts the lines that begin with the header, whatever their case and whatever follows the
// bracket. lowerName has to be in lower case already, since only the line is converted.
int CountSectionHeaders(const std::string& text, const std::string& lowerName) {
    int count = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (Lower(line).rfind("[" + lowerName + "]", 0) == 0) {
            ++count;
        }
    }
    return count;
}

// Reuses one file name in dir, so each call replaces the text of the previous one, and a write
// test that follows in the same folder starts from the last text.
Settings ReadText(const TempDir& dir, const std::string& text) {
    const fs::path ini = dir.path() / "orvane.ini";
    WriteFile(ini, text);
    return ReadAllSettings(ini);
}

} // namespace

TEST(SettingsFile, DefaultsWithoutFile) {
    TempDir dir;
    // A file that does not exist is no error: every key simply takes its default.
    const Settings s = ReadAllSettings(dir.path() / "missing.ini");
    EXPECT_EQ(s.TcpSettings.IP, "127.0.0.1");
    EXPECT_EQ(s.TcpSettings.BoundIP, "127.0.0.1");
    EXPECT_EQ(s.UdpSettings.BoundIP, "127.0.0.1");
    EXPECT_EQ(s.TcpSettings.Port, 502);
    EXPECT_TRUE(s.UdpSettings.IP4_6);
    EXPECT_EQ(s.RtuSettings.Comm, "COM1");
    EXPECT_EQ(s.RtuSettings.BandRate, 12);
    // BaudText is not a key of the file; it follows from the rate index, and index 12 stands for
    // 9600.
    EXPECT_EQ(s.RtuSettings.BaudText, "9600");
    EXPECT_EQ(s.AsciiSettings.CustomBaudRate, 112000);
    EXPECT_EQ(s.AsciiSettings.ByteSize, 3);
    EXPECT_EQ(s.AsciiSettings.RI, 100);
    // The seven entries belong to the keys Row3 to Row9, so Row3 is index 0 and Row9 is index 6.
    EXPECT_EQ(s.GridData2Rows, (FormatCodeRow{0, 1, 3, 5, 9, 13, 17}));
    EXPECT_EQ(s.GridData3Rows, (FormatCodeRow{0, 1, 3, 5, 9, 13, 17}));
    EXPECT_EQ(s.TCPConnectTimeout, 3000);
    EXPECT_EQ(s.RequestTimeout, 1000);
    EXPECT_EQ(s.DataDelay, 30);
    EXPECT_EQ(s.WorkMode, 0);
    EXPECT_EQ(s.Function, 2);
    EXPECT_EQ(s.AddressLen, 10);
    EXPECT_EQ(s.ModbusAddress, 1);
    EXPECT_EQ(s.TimeStyle, 2);
    EXPECT_FALSE(s.ShowTime);
    EXPECT_TRUE(s.ShowDataLen);
    EXPECT_TRUE(s.AutoSave);
    // Colours keep red in the lowest byte: 255 is red, 32768 is 0x008000, a green, and 8421504 is
    // 0x808080, a grey.
    EXPECT_EQ(s.SendOutColor, 32768u);
    EXPECT_EQ(s.HintColor, 8421504u);
    EXPECT_EQ(s.RecInColor, 0u);
    EXPECT_EQ(s.ErrColor, 255u);
    EXPECT_EQ(s.AutoDelIn, 100);
    EXPECT_TRUE(s.SaveType);
    EXPECT_EQ(s.LogKeepMB, 0); // every log file is kept
    EXPECT_EQ(s.LogKeepDays, 0);
    EXPECT_EQ(s.AutoReadInterval, "1");
    EXPECT_EQ(s.OutCommandNum, 100);
    EXPECT_EQ(s.Command, "");
    EXPECT_TRUE(s.Url);

    // The dialog binds to any local address unless the file names one.
    const DialogNetSettings d = ReadDialogNetSettings(dir.path() / "missing.ini");
    EXPECT_EQ(d.TcpSettings.BoundIP, "");
    EXPECT_EQ(d.UdpSettings.BoundIP, "");
    EXPECT_EQ(d.UdpSettings.IP, "127.0.0.1");
    EXPECT_EQ(d.TcpSettings.Port, 502);
}

TEST(SettingsFile, IntegerRule) {
    struct Case {
        const char* text;
        // Holds nullopt where the text is no integer; the readers then fall back to the key's
        // default.
        std::optional<std::int32_t> value;
    };
    // Hexadecimal text is taken as a 32-bit pattern, decimal text as a signed number. So
    // 0xFFFFFFFF gives -1, while decimal 2147483648 is one too large and is refused, as is
    // 0x100000000, which needs 33 bits. 0x1F6 is 256 + 240 + 6 = 502.
    const Case cases[] = {
        {"502", 502},
        {"0x1F6", 502},
        {"0X1f6", 502},
        {" 42 ", 42},
        {"-12", -12},
        {"+7", 7},
        {"0xFFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", std::numeric_limits<std::int32_t>::min()},
        {"2147483648", std::nullopt},
        {"0x100000000", std::nullopt},
        {"", std::nullopt},
        {"0x", std::nullopt},
        {"12a", std::nullopt},
        {"1.5", std::nullopt},
        {"true", std::nullopt},
        {"-", std::nullopt},
        {"0xG1", std::nullopt},
    };
    for (const Case& c : cases) {
        // The text is printed in quotes so that a failing empty or blank-padded case can be
        // recognised.
        EXPECT_EQ(ParseIniInteger(c.text), c.value) << "\"" << c.text << "\"";
    }
}

TEST(SettingsFile, ValueEncodings) {
    TempDir dir;
    const Settings s = ReadText(dir, "[TCP]\nPort=0x1F6\nIP=  192.168.1.20 \n"
                                     "[System]\nDelay=\nInterval=abc\nShowTime=5\nInOutAll=0x0\n"
                                     "AutoSave=yes\nSaveType=0\nID=-3\nHintColor=0xFF0000\n"
                                     "ErrColor=16777216\nRecInColor=-1\n");
    EXPECT_EQ(s.TcpSettings.Port, 502);
    // Blanks on both sides of a value are dropped.
    EXPECT_EQ(s.TcpSettings.IP, "192.168.1.20");
    EXPECT_EQ(s.DataDelay, 30);        // key without a value
    EXPECT_EQ(s.RequestTimeout, 1000); // not a number
    EXPECT_TRUE(s.ShowTime);           // any non-zero integer
    EXPECT_FALSE(s.InOutAll);
    EXPECT_TRUE(s.AutoSave); // not a number: the default
    // The default is true, so false here shows that the 0 was really read.
    EXPECT_FALSE(s.SaveType);
    EXPECT_EQ(s.ID, 0);                // below the range of edtID: the default
    EXPECT_EQ(s.HintColor, 0xFF0000u); // blue
    EXPECT_EQ(s.ErrColor, 255u);       // above 0x00FFFFFF: no colour, the default
    // A negative number is no colour either, so the default 0 is kept.
    EXPECT_EQ(s.RecInColor, 0u);
}

TEST(SettingsFile, SectionAndKeyNamesIgnoreCase) {
    TempDir dir;
    const fs::path ini = dir.path() / "orvane.ini";
    WriteFile(ini, "[tcp]\nport=600\n[Udp]\nip4_6=0\nIP=10.0.0.9\nBOUNDIP=10.0.0.1\n"
                   "[system]\nmd_type=4\n[gRIDdATA2]\nrow4=2\n");
    const Settings s = ReadAllSettings(ini);
    EXPECT_EQ(s.TcpSettings.Port, 600);
    EXPECT_FALSE(s.UdpSettings.IP4_6);
    EXPECT_EQ(s.UdpSettings.IP, "10.0.0.9");
    EXPECT_EQ(s.WorkMode, 4);
    // Row4 is the second grid code, hence index 1.
    EXPECT_EQ(s.GridData2Rows[1], 2);
    const DialogNetSettings d = ReadDialogNetSettings(ini);
    EXPECT_FALSE(d.UdpSettings.IP4_6);
    EXPECT_EQ(d.UdpSettings.BoundIP, "10.0.0.1");
    // The file switches IP4_6 off under [Udp] only; the TCP section has no such key and must keep
    // its own default.
    EXPECT_TRUE(d.TcpSettings.IP4_6);
}

TEST(SettingsFile, OutOfRangeIndicesFallBackToDefaults) {
    struct Case {
        const char* line; // in section [System] unless it names its own
        const char* what;
    };
    TempDir dir;
    // Many of these values lie one step outside the valid range: BandRate ends at 20, StopBits at
    // 2, ByteSize at 3, Parity at 4, Md_type at 7, Function at 3 and TimeStyle at 8. BandRate=-2
    // is used because -1 is valid and selects the custom rate.
    const Settings s = ReadText(dir, "[RTU]\nBandRate=21\nStopBits=3\nByteSize=4\nParity=5\n"
                                     "[ASCII]\nBandRate=-2\nStopBits=-1\nByteSize=-1\nParity=-1\n"
                                     "[System]\nMd_type=8\nFunction=4\nTimeStyle=9\n"
                                     "AutoDelIn=0\nAutoDelOut=-5\n"
                                     "[GridData2]\nRow3=-1\nRow5=22\n[GridData3]\nRow9=0x7F\n");
    EXPECT_EQ(s.RtuSettings.BandRate, 12);
    EXPECT_EQ(s.RtuSettings.BaudText, "9600");
    EXPECT_EQ(s.RtuSettings.StopBits, 0);
    EXPECT_EQ(s.RtuSettings.ByteSize, 3);
    EXPECT_EQ(s.RtuSettings.Parity, 0);
    EXPECT_EQ(s.AsciiSettings.BandRate, 12);
    EXPECT_EQ(s.AsciiSettings.StopBits, 0);
    EXPECT_EQ(s.AsciiSettings.ByteSize, 3);
    EXPECT_EQ(s.AsciiSettings.Parity, 0);
    EXPECT_EQ(s.WorkMode, 0);
    EXPECT_EQ(s.Function, 2);
    EXPECT_EQ(s.TimeStyle, 2);
    // Zero is refused here, unlike for the log limits below, where it means off; the smallest
    // count these tests store successfully is 1.
    EXPECT_EQ(s.AutoDelIn, 100);
    EXPECT_EQ(s.AutoDelOut, 100);
    // Only Row3 and Row5 were bad and the other keys were absent, so each cell ends at its own
    // default: 0 at index 0 and 3 at index 2.
    EXPECT_EQ(s.GridData2Rows, (FormatCodeRow{0, 1, 3, 5, 9, 13, 17}));
    EXPECT_EQ(s.GridData3Rows[6], 17);
    for (const char* rotate : {"-1", "4194305", "ten"}) {
        const Settings r = ReadText(dir, std::string("[Record]\nRotateKb=") + rotate + "\n");
        // The fallback is the default of 10240, not 0: a stored 0 is a valid setting of its own,
        // as WindowKeysRoundTrip shows.
        EXPECT_EQ(r.RecordRotateKb, 10 * 1024) << rotate;
    }
    EXPECT_EQ(ReadText(dir, "[Record]\nRotateKb=4194304\n").RecordRotateKb, 4194304);
    // The log folder's limits: anything but a number in range is off.
    for (const char* bad : {"-1", "1048577", "lots", "0x80000000", ""}) {
        // The same bad text goes into both keys. 0x80000000 passes the integer rule but comes out
        // as -2147483648, so it is the range check that turns it away.
        const Settings r = ReadText(dir, std::string("[System]\nLogKeepMB=") + bad +
                                             "\nLogKeepDays=" + bad + "\n");
        EXPECT_EQ(r.LogKeepMB, 0) << bad;
        EXPECT_EQ(r.LogKeepDays, 0) << bad;
    }
    // These values are accepted, and the lower-case section and key names show that the log keys
    // ignore case as well.
    const Settings keep = ReadText(dir, "[system]\nlogkeepmb=1048576\nLogKeepDays=36500\n");
    EXPECT_EQ(keep.LogKeepMB, 1048576);
    EXPECT_EQ(keep.LogKeepDays, 36500);

    // The last entries of each list are still valid.
    const Settings edge = ReadText(dir, "[RTU]\nBandRate=20\nStopBits=2\nByteSize=0\nParity=4\n"
                                        "[System]\nMd_type=7\nFunction=3\nTimeStyle=8\n"
                                        "[GridData2]\nRow9=21\n");
    // The last index of the baud rate list, 20, gives the text 921600.
    EXPECT_EQ(edge.RtuSettings.BaudText, "921600");
    EXPECT_EQ(edge.RtuSettings.StopBits, 2);
    EXPECT_EQ(edge.RtuSettings.ByteSize, 0);
    EXPECT_EQ(edge.RtuSettings.Parity, 4);
    EXPECT_EQ(edge.WorkMode, 7);
    EXPECT_EQ(edge.Function, 3);
    EXPECT_EQ(edge.TimeStyle, 8);
    EXPECT_EQ(edge.GridData2Rows[6], 21);
}

TEST(SettingsFile, CustomBaudRate) {
    TempDir dir;
    const fs::path ini = dir.path() / "orvane.ini";
    WriteFile(ini, "[RTU]\nBandRate=-1\nCustomBaudRate=250000\n[ASCII]\nBandRate=17\n"
                   "CustomBaudRate=250000\n");
    Settings s = ReadAllSettings(ini);
    // The file's -1 is the marker for a custom rate; BaudText is then built from CustomBaudRate.
    EXPECT_EQ(s.RtuSettings.BandRate, kCustomBandRate);
    EXPECT_EQ(s.RtuSettings.BaudText, "250000");
    // Index 17 is a listed rate, so the 250000 stored beside it does not affect the text.
    EXPECT_EQ(s.AsciiSettings.BaudText, "115200");

    // CustomBaudRate is written only for a custom rate; a listed rate leaves the stored one.
    s.RtuSettings.CustomBaudRate = 500000;
    // ASCII still uses the listed rate 17, so this 1234 must not reach the file; the 250000
    // already there comes back below.
    s.AsciiSettings.CustomBaudRate = 1234;
    ASSERT_TRUE(WriteLinkSettings(ini, s));
    const Settings back = ReadAllSettings(ini);
    // BaudText still held "250000" when the settings were saved, yet 500000 comes back: the number
    // is what is stored, and the text is derived again on reading.
    EXPECT_EQ(back.RtuSettings.BaudText, "500000");
    EXPECT_EQ(back.AsciiSettings.CustomBaudRate, 250000);
    EXPECT_EQ(back.AsciiSettings.BaudText, "115200");

    TempDir fresh;
    Settings listed;
    ASSERT_TRUE(WriteLinkSettings(fresh.path() / "orvane.ini", listed));
    // Default settings use listed rates in both serial sections, so neither may contain the key.
    EXPECT_EQ(ReadFile(fresh.path() / "orvane.ini").find("CustomBaudRate"), std::string::npos);
}

namespace {

// Sample settings for the round trips. A value has to be within its key's range, or the reader
// would replace it, and should differ from the default, or a key that was never written would go
// unnoticed: WorkMode is 6 instead of 0 and TimeStyle 4 instead of 2.
Settings Changed() {
    Settings s;
    s.GridData2Rows = {0, 2, 4, 6, 10, 14, 21};
    s.GridData3Rows = {0, 20, 19, 18, 11, 12, 1};
    // The braces fill the members by position: Comm, BandRate, CustomBaudRate, BaudText, StopBits,
    // ByteSize, Parity, the two flow flags and RI. A reordered struct could still compile with the
    // values in the wrong places.
    s.RtuSettings = {"/dev/ttyUSB0", -1, 250000, "250000", 2, 2, 1, true, false, 50};
    // Index 9 is the listed rate 2400, so the text has to match it and the custom rate beside it
    // stays unused.
    s.AsciiSettings = {"/dev/ttyS1", 9, 112000, "2400", 1, 1, 2, false, true, 20};
    s.TcpSettings = {"192.168.0.7", 1502, "", 0, true, true};
    s.UdpSettings = {"fe80::1", 503, "::1", 4000, false, false};
    s.TCPConnectTimeout = 5000;
    s.ID = 77;
    s.ModbusAddress = 247;
    s.BeginAddress = 100;
    s.AddressLen = 120;
    s.Function = 3;
    s.cbID = true;
    s.cbModbusAddress = true;
    s.GridData2Dot = 3;
    s.GridData3Dot = 0;
    s.RequestTimeout = 2500;
    s.DataDelay = 10;
    s.WorkMode = 6;
    s.TimeStyle = 4;
    s.ShowTime = true;
    s.InOutAll = true;
    s.AutoSave = false;
    s.ShowDataLen = false;
    s.AutoDelIn = 5;
    s.AutoDelOut = 1;
    s.SaveType = false;
    s.AutoChang = false;
    s.AutoReadInterval = "0.5";
    s.OutNum = 3;
    s.OutNumFlag = true;
    s.AutoCommandInterval = "2";
    s.OutCommandNum = 9;
    s.OutCommandNumFlag = true;
    s.Commaddr = 2;
    s.CommBeginAddr = 40;
    s.CommLen = 4;
    // Blanks inside the text and bytes outside ASCII have to survive the file unchanged.
    s.Command = "01 03 00 00 00 0A 注释";
    s.Splitter1 = 30;
    s.Splitter2 = 60;
    s.RecordFormats = true;
    s.RecordRotateKb = 0;
    s.LogKeepMB = 500;
    s.LogKeepDays = 7;
    return s;
}

} // namespace

TEST(SettingsFile, WindowKeysRoundTrip) {
    TempDir dir;
    const fs::path ini = dir.path() / "orvane.ini";
    const Settings w = Changed();
    // The file does not exist yet, so this also checks that a save creates it.
    ASSERT_TRUE(WriteWindowSettings(ini, w));
    const Settings r = ReadAllSettings(ini);
    EXPECT_EQ(r.GridData2Rows, w.GridData2Rows);
    EXPECT_EQ(r.GridData3Rows, w.GridData3Rows);
    EXPECT_EQ(r.ID, 77);
    EXPECT_EQ(r.ModbusAddress, 247);
    EXPECT_EQ(r.BeginAddress, 100);
    EXPECT_EQ(r.AddressLen, 120);
    EXPECT_EQ(r.Function, 3);
    EXPECT_TRUE(r.cbID);
    EXPECT_TRUE(r.cbModbusAddress);
    EXPECT_EQ(r.GridData2Dot, 3);
    EXPECT_EQ(r.GridData3Dot, 0);
    EXPECT_EQ(r.TimeStyle, 4);
    EXPECT_TRUE(r.ShowTime);
    EXPECT_TRUE(r.InOutAll);
    EXPECT_FALSE(r.AutoSave);
    EXPECT_FALSE(r.ShowDataLen);
    EXPECT_EQ(r.AutoDelIn, 5);
    EXPECT_EQ(r.AutoDelOut, 1);
    EXPECT_FALSE(r.SaveType);
    EXPECT_FALSE(r.AutoChang);
    EXPECT_EQ(r.AutoReadInterval, "0.5");
    EXPECT_EQ(r.OutNum, 3);
    EXPECT_TRUE(r.OutNumFlag);
    EXPECT_EQ(r.AutoCommandInterval, "2");
    EXPECT_EQ(r.OutCommandNum, 9);
    EXPECT_TRUE(r.OutCommandNumFlag);
    EXPECT_EQ(r.Commaddr, 2);
    EXPECT_EQ(r.CommBeginAddr, 40);
    EXPECT_EQ(r.CommLen, 4);
    EXPECT_EQ(r.Command, w.Command);
    EXPECT_TRUE(r.RecordFormats);
    // 0 is a valid stored value here; a reader that took it for missing would return 10240.
    EXPECT_EQ(r.RecordRotateKb, 0);
    EXPECT_EQ(r.LogKeepMB, 500);
    EXPECT_EQ(r.LogKeepDays, 7);
    // Link and timeout keys are the dialog's: the close leaves them out.
    EXPECT_EQ(r.WorkMode, 0);
    EXPECT_EQ(r.RequestTimeout, 1000);
    EXPECT_EQ(r.RtuSettings.Comm, "COM1");

    const std::string text = ReadFile(ini);
    // The colours and Url are read from the file but not written by this save, so a fresh file
    // must not contain them.
    EXPECT_EQ(text.find("SendOutColor"), std::string::npos);
    EXPECT_EQ(text.find("Url"), std::string::npos);
    EXPECT_NE(text.find("Splitter2=60"), std::string::npos);
}

// The log folder's limits are written only once one was set: a file that never had one gets
// no key; switching a limit off stores 0 over it.
TEST(SettingsFile, LogKeepKeysOnlyOnceSet) {
    TempDir dir;
    const fs::path ini = dir.path() / "orvane.ini";
    Settings s;
    ASSERT_TRUE(WriteWindowSettings(ini, s));
    // Searching for the common prefix covers both keys at once.
    EXPECT_EQ(ReadFile(ini).find("LogKeep"), std::string::npos);
    s.LogKeepDays = 30;
    ASSERT_TRUE(WriteWindowSettings(ini, s));
    EXPECT_NE(ReadFile(ini).find("LogKeepDays=30"), std::string::npos);
    // Each limit is judged on its own: setting the days must not bring in a key for the size.
    EXPECT_EQ(ReadFile(ini).find("LogKeepMB"), std::string::npos);
    s.LogKeepDays = 0;
    ASSERT_TRUE(WriteWindowSettings(ini, s));
    // Once the key exists, 0 has to overwrite it; leaving it out of the save would keep the old 30
    // in force.
    EXPECT_NE(ReadFile(ini).find("LogKeepDays=0"), std::string::npos);
    EXPECT_EQ(ReadAllSettings(ini).LogKeepDays, 0);
}

// The tag file's path: no key, no path (and the close writes none); a path with blanks and
// Chinese comes back as written; an empty key (the file was unloaded) stays empty.
TEST(SettingsFile, TagFileKey) {
    TempDir dir;
    const fs::path ini = dir.path() / "orvane.ini";
    // TagsFile is an optional, so this tests that there is no value at all, which is different
    // from an empty path.
    EXPECT_FALSE(ReadText(dir, "[System]\nID=1\n").TagsFile);
    Settings w = Changed();
    ASSERT_TRUE(WriteWindowSettings(ini, w));
    // Changed leaves TagsFile unset, and a save without a value may not add the section.
    EXPECT_EQ(ReadFile(ini).find("[Tags]"), std::string::npos);
    // The empty path comes second on purpose of the check: it has to replace the path saved just
    // before.
    for (const std::string path : {"/home/用户/设备 表.csv", ""}) {
        w.TagsFile = path;
        ASSERT_TRUE(WriteWindowSettings(ini, w));
        EXPECT_NE(ReadFile(ini).find("[Tags]\nFile=" + path + "\n"), std::string::npos);
        // The expected side is wrapped in an optional so that an empty string must come back as a
        // present value and not as nullopt.
        EXPECT_EQ(ReadAllSettings(ini).TagsFile, std::optional<std::string>(path));
    }
}

// The TLS section: absent from a file that never used TLS, written by the dialog's save once
// set, read back whole (names with blanks inside, Chinese folders), blanks around names and
// bad Booleans falling back safely; a later switch-off keeps the files for the next time.
TEST(SettingsFile, TlsKeys) {
    TempDir dir;
    const fs::path ini = dir.path() / "orvane.ini";
    EXPECT_EQ(ReadText(dir, "[System]\nID=1\n").Tls, TlsLinkSettings{});
    Settings w = Changed();
    ASSERT_TRUE(WriteLinkSettings(ini, w));
    // Changed leaves Tls at its defaults, so the dialog's save must not start the section.
    EXPECT_EQ(ReadFile(ini).find("[TLS]"), std::string::npos);

    // The members are, in order, Enabled, the CA file, the certificate, the key and the server
    // name.
    w.Tls = {true, "/home/用户/证书 目录/ca.pem", "/etc/modbus/client.pem",
             "/etc/modbus/client.key", "meter-07.plant.example"};
    ASSERT_TRUE(WriteLinkSettings(ini, w));
    // Compares the section as one block, which fixes the key order and rules out other lines in
    // between.
    EXPECT_NE(ReadFile(ini).find("[TLS]\nEnabled=1\nCAFile=/home/用户/证书 目录/ca.pem\n"
                                 "CertFile=/etc/modbus/client.pem\nKeyFile=/etc/modbus/client.key\n"
                                 "ServerName=meter-07.plant.example\n"),
              std::string::npos)
        << ReadFile(ini);
    EXPECT_EQ(ReadAllSettings(ini).Tls, w.Tls);

    // Switched off: the section stays, with the files for the next time.
    w.Tls.Enabled = false;
    ASSERT_TRUE(WriteLinkSettings(ini, w));
    EXPECT_EQ(ReadAllSettings(ini).Tls, w.Tls);
    EXPECT_NE(ReadFile(ini).find("[TLS]\nEnabled=0\n"), std::string::npos);

    // Hand-edited values.
    struct Case {
        const char* text;
        TlsLinkSettings want;
    };
    // Enabled follows the integer rule: 0x10 is 16 and so true, while "yes", an empty value and
    // 99999999999, which exceeds 32 bits, fall back to off. Each text replaces the whole file, so
    // fields it does not name are expected empty.
    for (const Case& c : {
             Case{"[tls]\nenabled=1\n", {true, "", "", "", ""}},
             Case{"[TLS]\nEnabled=yes\nCAFile=  ca.pem \t\n", {false, "ca.pem", "", "", ""}},
             Case{"[TLS]\nEnabled=0x10\nServerName= plc \n", {true, "", "", "", "plc"}},
             Case{"[TLS]\nEnabled=\nCertFile=\nKeyFile=k.pem\n", {false, "", "", "k.pem", ""}},
             Case{"[TLS]\nEnabled=99999999999\n", {false, "", "", "", ""}},
         }) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReadText(dir, c.text).Tls, c.want);
    }
}

TEST(SettingsFile, LinkKeysRoundTrip) {
    TempDir dir;
    const fs::path ini = dir.path() / "orvane.ini";
    const Settings w = Changed();
    ASSERT_TRUE(WriteLinkSettings(ini, w));
    const Settings r = ReadAllSettings(ini);
    EXPECT_EQ(r.RtuSettings.Comm, "/dev/ttyUSB0");
    // The text is rebuilt from BandRate -1 and the stored custom rate.
    EXPECT_EQ(r.RtuSettings.BaudText, "250000");
    EXPECT_EQ(r.RtuSettings.StopBits, 2);
    EXPECT_EQ(r.RtuSettings.ByteSize, 2);
    EXPECT_EQ(r.RtuSettings.Parity, 1);
    EXPECT_TRUE(r.RtuSettings.Outx_CtsFlow);
    EXPECT_FALSE(r.RtuSettings.Outx_DsrFlow);
    EXPECT_EQ(r.RtuSettings.RI, 50);
    EXPECT_EQ(r.AsciiSettings.Comm, "/dev/ttyS1");
    EXPECT_EQ(r.AsciiSettings.BaudText, "2400");
    EXPECT_TRUE(r.AsciiSettings.Outx_DsrFlow);
    EXPECT_EQ(r.TcpSettings.IP, "192.168.0.7");
    EXPECT_EQ(r.TcpSettings.Port, 1502);
    EXPECT_EQ(r.TcpSettings.BoundIP, ""); // what the dialog showed, not the start default
    EXPECT_TRUE(r.TcpSettings.BoundFlag);
    EXPECT_EQ(r.UdpSettings.IP, "fe80::1");
    EXPECT_EQ(r.UdpSettings.BoundIP, "::1");
    EXPECT_EQ(r.UdpSettings.BoundPort, 4000);
    EXPECT_FALSE(r.UdpSettings.IP4_6);
    EXPECT_EQ(r.TCPConnectTimeout, 5000);
    EXPECT_EQ(r.RequestTimeout, 2500);
    EXPECT_EQ(r.DataDelay, 10);
    EXPECT_EQ(r.WorkMode, 6);
    EXPECT_EQ(r.TimeStyle, 2); // a window key: untouched by the dialog's save

    // With the key in the file, both readers return the same address; their defaults differ only
    // when it is missing.
    const DialogNetSettings d = ReadDialogNetSettings(ini);
    EXPECT_EQ(d.UdpSettings.BoundIP, "::1");
    EXPECT_FALSE(d.UdpSettings.IP4_6);
}

TEST(SettingsFile, WritesInOrder) {
    TempDir dir;
    const fs::path ini = dir.path() / "orvane.ini";
    Settings s;
    // Only RTU gets the custom rate, so CustomBaudRate is expected in its section and left out of
    // the ASCII list below.
    s.RtuSettings.BandRate = kCustomBandRate;
    ASSERT_TRUE(WriteLinkSettings(ini, s));
    const std::vector<std::string> serial = {"Comm",         "BandRate",     "CustomBaudRate",
                                             "StopBits",     "ByteSize",     "Parity",
                                             "Outx_CtsFlow", "Outx_DsrFlow", "RI"};
    std::vector<std::string> expected;
    for (const auto& k : serial) {
        expected.push_back("rtu/" + k);
    }
    for (const auto& k : serial) {
        if (k != "CustomBaudRate") {
            expected.push_back("ascii/" + k);
        }
    }
    // Section names are in lower case because KeyLines converts them; the key names must match
    // letter for letter.
    for (const char* section : {"tcp", "udp"}) {
        for (const char* k : {"IP", "Port", "BoundIP", "BoundPort", "BoundFlag", "IP4_6"}) {
            expected.push_back(std::string(section) + "/" + k);
        }
    }
    for (const char* k : {"Md_type", "Interval", "TCPConnectTimeout", "Delay"}) {
        expected.push_back(std::string("system/") + k);
    }
    // The full list is compared, so an additional key, such as one of an unused TLS section, fails
    // as well as a wrong order.
    EXPECT_EQ(KeyLines(ReadFile(ini)), expected);

    TempDir dir2;
    // A second folder keeps the link keys, some of which also live in [System], out of the list
    // for the window save.
    const fs::path ini2 = dir2.path() / "orvane.ini";
    ASSERT_TRUE(WriteWindowSettings(ini2, s));
    const std::vector<std::string> keys = KeyLines(ReadFile(ini2));
    std::vector<std::string> system;
    for (const auto& k : keys) {
        if (k.rfind("system/", 0) == 0) {
            // Drops the seven characters of "system/".
            system.push_back(k.substr(7));
        }
    }
    // Splitter2 comes before Splitter1 in the file. The log limits are missing from the list
    // because these settings never set one.
    const std::vector<std::string> systemExpected = {"ID",
                                                     "ModbusAddress",
                                                     "BeginAddress",
                                                     "AddressLen",
                                                     "Function",
                                                     "cbID",
                                                     "cbModbusAddress",
                                                     "Splitter2",
                                                     "Splitter1",
                                                     "TimeStyle",
                                                     "ShowTime",
                                                     "InOutAll",
                                                     "ShowDataLen",
                                                     "AutoSave",
                                                     "AutoDelIn",
                                                     "AutoDelOut",
                                                     "SaveType",
                                                     "AutoChang",
                                                     "AutoReadInterval",
                                                     "OutNum",
                                                     "OutNumFlag",
                                                     "AutoCommandInterval",
                                                     "OutCommandNum",
                                                     "OutCommandNumFlag",
                                                     "Commaddr",
                                                     "CommBeginAddr",
                                                     "CommLen",
                                                     "Command"};
    EXPECT_EQ(system, systemExpected);
    // Each grid section holds its seven codes in column order, then its dot key.
    for (const std::string section : {"griddata2/", "griddata3/"}) {
        std::vector<std::string> grid;
        for (const auto& k : keys) {
            if (k.rfind(section, 0) == 0) {
                grid.push_back(k.substr(section.size()));
            }
        }
        EXPECT_EQ(grid, (std::vector<std::string>{"Row3", "Row4", "Row5", "Row6", "Row7", "Row8",
                                                  "Row9", "dot"}));
    }
}

TEST(SettingsFile, Splitter1IsInTheSystemSection) {
    // Whatever spelling the file already has, the close adds no System section of its own and
    // puts both splitters into it; a key of a second section of the name is set where it is.
    for (const std::string initial :
         {"", "[System]\nID=3\n", "[SYSTEM]\nID=3\n[system]\nCommLen=4\n"}) {
        // Each starting text gets its own folder, so nothing carries over from the pass before.
        TempDir dir;
        const fs::path ini = dir.path() / "orvane.ini";
        WriteFile(ini, initial);
        ASSERT_TRUE(WriteWindowSettings(ini, Changed()));
        const std::string text = ReadFile(ini);
        // An empty file must gain exactly one section, hence the 1; the text that starts with two
        // spellings of the name must still have two, neither merged nor joined by a third.
        EXPECT_EQ(CountSectionHeaders(text, "system"),
                  std::max(1, CountSectionHeaders(initial, "system")))
            << text;
        EXPECT_EQ(ReadAllSettings(ini).CommLen, Changed().CommLen);
        const std::vector<std::string> keys = KeyLines(text);
        // KeyLines lowers the section name, so the key is found under [SYSTEM] as well as
        // [System].
        EXPECT_NE(std::find(keys.begin(), keys.end(), "system/Splitter1"), keys.end());
        EXPECT_NE(std::find(keys.begin(), keys.end(), "system/Splitter2"), keys.end());
    }
}

TEST(SettingsFile, GarbageFileNeverCrashes) {
    TempDir dir;
    const fs::path ini = dir.path() / "orvane.ini";
    // Starts with a UTF-8 byte order mark, then has unclosed headers, an equals sign without a key
    // and a header with a bracket too many.
    std::string garbage = "\xEF\xBB\xBF[[[\n=\n==x\n[System\nPort\n]]]=1\n[TCP]]\n";
    static const char kBinary[] = "\0\x01\xFF\xFE[RTU]\nBandRate=\x80\x81\n";
    // The array begins with a zero byte, so the length is passed explicitly; a plain C string
    // would end there and add nothing. The 1 removes the terminator.
    garbage += std::string(kBinary, sizeof kBinary - 1);
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        garbage += static_cast<char>(rng() % 256);
    }
    // The leading line break ends the random bytes, so that the header stands on a line of its
    // own.
    garbage += "\n[System]\nMd_type=3\n";
    WriteFile(ini, garbage);
    const Settings s = ReadAllSettings(ini);
    // Only the valid range is required, since the noise before it may affect which value is found.
    EXPECT_GE(s.WorkMode, 0);
    EXPECT_LE(s.WorkMode, 7);
    EXPECT_GE(s.RtuSettings.BandRate, -1);
    EXPECT_LE(s.RtuSettings.BandRate, 20);
    (void)ReadDialogNetSettings(ini);

    // A write over it succeeds and reads back.
    ASSERT_TRUE(WriteWindowSettings(ini, Changed()));
    // Both saves go over the same damaged file one after the other, and the checks below need a
    // key from each: Command from the window, WorkMode from the dialog.
    ASSERT_TRUE(WriteLinkSettings(ini, Changed()));
    const Settings back = ReadAllSettings(ini);
    EXPECT_EQ(back.Command, Changed().Command);
    EXPECT_EQ(back.WorkMode, 6);
}

TEST(SettingsFile, WritesKeepEverythingElse) {
    TempDir dir;
    const fs::path ini = dir.path() / "orvane.ini";
    WriteFile(ini, "; hand-written notes\n[Other]\nFoo=bar\n[system]\nMyKey=keep me\n"
                   "SendOutColor=255\nUrl=0\n[TCP]\nIP=10.1.1.1\nExtra=1\n");
    Settings s = ReadAllSettings(ini);
    ASSERT_TRUE(WriteWindowSettings(ini, s));
    ASSERT_TRUE(WriteLinkSettings(ini, s));
    const std::string text = ReadFile(ini);
    EXPECT_NE(text.find("; hand-written notes"), std::string::npos);
    EXPECT_NE(text.find("[Other]\nFoo=bar"), std::string::npos) << text;
    EXPECT_NE(text.find("MyKey=keep me"), std::string::npos);
    EXPECT_NE(text.find("Extra=1"), std::string::npos);
    const Settings back = ReadAllSettings(ini);
    // Neither save writes this key, and its default is 32768, so 255 shows that the line was left
    // in place.
    EXPECT_EQ(back.SendOutColor, 255u);
    EXPECT_FALSE(back.Url);
    EXPECT_EQ(back.TcpSettings.IP, "10.1.1.1");
    // The existing [system] has to be reused despite its lower-case spelling; no second section
    // may appear.
    EXPECT_EQ(CountSectionHeaders(text, "system"), 1);

    // Line breaks in a typed text stay on the key's line.
    s.Command = "01 03\r\n[Evil]\nX=1";
    ASSERT_TRUE(WriteWindowSettings(ini, s));
    // Written as it is, the text would put [Evil] at the start of a line and open a new section on
    // the next read.
    EXPECT_EQ(CountSectionHeaders(ReadFile(ini), "evil"), 0);
}

TEST(SettingsFile, UnwritableTargetsReportFailure) {
    TempDir dir;
    // No such folder.
    EXPECT_FALSE(WriteWindowSettings(dir.path() / "no" / "orvane.ini", Settings{}));
    // The missing parent folder is not created by a save; both writers report false.
    EXPECT_FALSE(WriteLinkSettings(dir.path() / "no" / "orvane.ini", Settings{}));
    // Something that is not a file, under the name: left alone.
    const fs::path folder = dir.path() / "orvane.ini";
    fs::create_directory(folder);
    EXPECT_FALSE(WriteWindowSettings(folder, Settings{}));
    EXPECT_TRUE(fs::is_directory(folder));
    // A folder under the file's name reads like a missing file, so the default port comes back.
    EXPECT_EQ(ReadAllSettings(folder).TcpSettings.Port, 502);
}
