// The settings file: one INI file read once at start and written by the connection dialog's
// save and at the main window's close.
//
// Section and key names match without regard to case ("System" and "system", "UDP" and "Udp"
// are the same section). Values:
//   integer  written in decimal; read as decimal, or hexadecimal after "0x"; a value that is
//            not a number (or lies outside 32 bits), or a missing key, reads as the default
//   Boolean  written "1" / "0"; any integer other than 0 reads as true
//   text     as is (UTF-8); line breaks are written as blanks so a value stays on its line
//   colour   integer 0x00BBGGRR (red in the low byte)
// Stored indices and codes outside their lists, and numbers outside the range of the control
// that shows them (an Interval of 0 or below, a slave address of 300), read as the key's
// default, so a hand-edited file can never put the window into a state its controls refuse.
//
// The file may be UTF-8 with or without a byte order mark, or UTF-16 with one; a write keeps
// its encoding, its line ends, its comments, every line it does not understand and every key
// it does not set. A file that cannot be read whole (a NUL byte, broken UTF-8) is first copied
// aside as <name>.bad-<YYYYMMDD-HHMMSS>, once per content, before anything writes over it.
//
// Writing keeps the file's identity: a symlink is written through to its target, the mode
// (0600 stays 0600) and owner stay, and the new text replaces the old one at once (a temporary
// file renamed over it) so a full disk or a failing write leaves the old file intact. Where a
// rename is impossible or would change the file's identity (the file is a mount point or has
// other hard links, its folder is read-only) the file is
// rewritten in place, its room reserved first. A read-only file (no write permission) is never
// overwritten: the write reports it.
//
// Every access opens the file by name, does its work and lets go of it; nothing is cached.
// No function here throws.
#pragma once

#include "config/link_settings.h"
#include "core/formats.h"
#include "core/limits.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// ---- The language of the user interface ----------------------------------------------------
// Chinese (the texts the program is written in) or English (a translation loaded at start).
// Chosen by --lang, else by the key Language of the section System ("zh" or "en"), else
// Chinese. A change takes effect at the next start.

enum class UiLanguage { Chinese, English };

// "zh" / "en" (any case, blanks around ignored); anything else: none.
std::optional<UiLanguage> ParseUiLanguage(std::string_view text);
// "zh" / "en".
const char* UiLanguageCode(UiLanguage language);

// ---- Every key of the file ------------------------------------------------------------------
// Members carry the defaults of a missing file. The comment names section and key where they
// differ from the member's name.

using FormatCodeRow = std::array<std::int8_t, kColTypeCount>; // element k: key Row<k+3>

struct Settings {
    FormatCodeRow GridData2Rows = kDefaultColTypeIds; // GridData2 Row3..Row9 (holding registers)
    FormatCodeRow GridData3Rows = kDefaultColTypeIds; // GridData3 Row3..Row9 (input registers)

    SerialLinkSettings RtuSettings;        // section RTU (work mode 2)
    SerialLinkSettings AsciiSettings;      // section ASCII (work mode 3)
    NetLinkSettings TcpSettings;           // section TCP
    NetLinkSettings UdpSettings;           // section UDP
    TlsLinkSettings Tls;                   // section TLS: Modbus TCP over TLS
    std::int32_t TCPConnectTimeout = 3000; // System, ms

    // System: the request controls of the data page
    std::int32_t ID = 0;
    std::int32_t ModbusAddress = 1;
    std::int32_t BeginAddress = 0;
    std::int32_t AddressLen = 10;
    std::int32_t Function = 2; // register area 0..3
    bool cbID = false;
    bool cbModbusAddress = false;
    std::int32_t GridData2Dot = 1; // GridData2 dot
    std::int32_t GridData3Dot = 1; // GridData3 dot

    std::int32_t RequestTimeout = 1000; // System Interval, ms
    std::int32_t DataDelay = 30;        // System Delay, ms
    std::int32_t WorkMode = 0;          // System Md_type, 0..7

    // System: the display page and the logs
    std::int32_t TimeStyle = 2; // 0..8
    bool ShowTime = false;
    bool InOutAll = false;
    bool AutoSave = true;
    bool ShowDataLen = true;
    std::uint32_t SendOutColor = 32768; // read only
    std::uint32_t HintColor = 8421504;  // read only
    std::uint32_t RecInColor = 0;       // read only
    std::uint32_t ErrColor = 255;       // read only
    std::int32_t AutoDelIn = 100;       // units of 1024 characters, at least 1
    std::int32_t AutoDelOut = 100;      // units of 1024 characters, at least 1
    bool SaveType = true;               // true ".Rtf", false ".Txt"
    // LogKeepMB, LogKeepDays: keep only the newest log files of the log folder up to this
    // total size or age; 0 (the default) keeps all.
    std::int32_t LogKeepMB = 0;
    std::int32_t LogKeepDays = 0;

    // System: writes, automatic repetition, the command composer
    bool AutoChang = true;
    std::string AutoReadInterval = "1";
    std::int32_t OutNum = 100;
    bool OutNumFlag = false;
    std::string AutoCommandInterval = "1";
    std::int32_t OutCommandNum = 100;
    bool OutCommandNumFlag = false;
    std::int32_t Commaddr = 1;
    std::int32_t CommBeginAddr = 0;
    std::int32_t CommLen = 10;
    std::string Command;
    bool Url = true; // read only

    // System Language; none while the file has no valid value (then the window's close
    // writes no key, and the program starts in Chinese).
    std::optional<UiLanguage> Language;

    // Record: the value recording's options (the format columns, the size a file is split
    // at in KB, 0 never).
    bool RecordFormats = false;
    std::int32_t RecordRotateKb = 10 * 1024;

    // Tags: the tag file loaded at start; none while the file has no such key (then the
    // close writes none), empty after the user unloaded the file.
    std::optional<std::string> TagsFile;

    // System: splitter positions in percent; written at close, never read at start.
    std::int32_t Splitter2 = 35;
    std::int32_t Splitter1 = 51;

    // TCP / UDP BoundIP came from the file (or a save of the dialog), not from the start's
    // default "127.0.0.1": the dialog shows an address only the user chose.
    bool TcpBoundIPChosen = false;
    bool UdpBoundIPChosen = false;
};

// Ranges of the numbers the window's controls accept; a stored value outside falls back to
// the key's default.
struct SettingRange {
    std::int32_t First;
    std::int32_t Last;
    bool Holds(std::int32_t v) const { return v >= First && v <= Last; }
};
inline constexpr SettingRange kPortRange{0, 65535};
inline constexpr SettingRange kConnectTimeoutRange{1, 2147483647};
inline constexpr SettingRange kMillisecondsRange{1, 65535}; // Interval, Delay, RI
inline constexpr SettingRange kTransIdRange{0, 65535};
inline constexpr SettingRange kSlaveAddressRange{1, 255};
inline constexpr SettingRange kBeginAddressRange{0, 65534};
inline constexpr SettingRange kCoilLengthRange{1, kMaxReadBits}; // AddressLen of areas 0 and 1
inline constexpr SettingRange kRegisterLengthRange{1, kMaxReadRegisters}; // areas 2 and 3
inline constexpr SettingRange kCommandLengthRange{1, kMaxReadBits};       // CommLen
inline constexpr SettingRange kDotRange{0, 100};
inline constexpr SettingRange kRecordRotateRange{0, 4 * 1024 * 1024}; // KB
inline constexpr SettingRange kRepeatCountRange{1, 120};              // OutNum, OutCommandNum
inline constexpr SettingRange kLogKeepMBRange{0, 1024 * 1024};
inline constexpr SettingRange kLogKeepDaysRange{0, 36500};

// What reading at start found in the file.
struct SettingsFileReport {
    bool Exists = false;
    // False when the file exists but could not be opened or read (then nothing writes it).
    bool Readable = true;
    // False when the file held something that is no text of its encoding (a NUL byte, broken
    // UTF-8): what could be read was taken, and the file as it was is in SavedAside (empty
    // when no copy could be made; then nothing writes over it).
    bool Whole = true;
    std::filesystem::path SavedAside;
    // The file may not be written (no write permission): the settings will not be saved.
    bool ReadOnly = false;
};

enum class SettingsWriteOutcome {
    Written,
    ReadOnly,    // the file has no write permission and was left alone
    NotReadable, // the file could not be read (or not copied aside) and was left alone
    Failed,      // the system refused the write (full disk, missing folder ...); file intact
};

struct SettingsWriteResult {
    SettingsWriteOutcome Outcome = SettingsWriteOutcome::Failed;
    std::string Error;                // the system's reason for Failed (strerror text), else empty
    std::filesystem::path SavedAside; // this write first copied an unreadable file here
    explicit operator bool() const { return Outcome == SettingsWriteOutcome::Written; }
};

// What the connection dialog reads when it opens. BoundIP defaults to empty here.
struct DialogNetSettings {
    NetLinkSettings TcpSettings;
    NetLinkSettings UdpSettings;
};

// Reading at start: every key in the order of the key table, BaudText derived from BandRate and
// CustomBaudRate. A missing or unreadable file gives the defaults of Settings. A file not read
// whole is copied aside now (see above); `report` tells what was found.
Settings ReadAllSettings(const std::filesystem::path& iniFileName,
                         SettingsFileReport* report = nullptr);

// The same over the bytes of a file, without touching any file.
Settings ReadSettingsText(std::string_view fileBytes);

// Reading when the dialog opens: the TCP and UDP sections (UDP's IP4_6 under the spelling
// "Udp").
DialogNetSettings ReadDialogNetSettings(const std::filesystem::path& iniFileName);

// The stored language alone, read before the window exists; none when the file, the key or a
// valid value is missing. Reads only: a file not read whole is left for the window's reading.
std::optional<UiLanguage> ReadStoredLanguage(const std::filesystem::path& iniFileName);

// The dialog's save: RTU, ASCII (CustomBaudRate only for a custom rate), TCP, UDP, then System
// Md_type, Interval, TCPConnectTimeout, Delay, then TLS (Enabled, CAFile, CertFile, KeyFile,
// ServerName) once TLS was ever set: a file that never had it gets no section. Anything but Written
// leaves the file's content as it was.
SettingsWriteResult WriteLinkSettings(const std::filesystem::path& iniFileName,
                                      const Settings& settings);

// The window's close: the display-format codes, the request controls, the dot keys, the
// splitters (Splitter1 under the spelling "system"), then the display, log, repetition and
// composer keys, and Language when it is set.
SettingsWriteResult WriteWindowSettings(const std::filesystem::path& iniFileName,
                                        const Settings& settings);

// A custom baud-rate text as a rate: blanks around it are ignored; anything but a whole number
// from 1 to 2147483647 gives nothing.
std::optional<std::int32_t> ParseCustomBaudRate(std::string_view text);

// The integer rule of the file: optional sign, decimal digits, or "0x" and up to eight hex
// digits (taken as a 32-bit pattern, so 0xFFFFFFFF is -1). Blanks around the text are ignored.
std::optional<std::int32_t> ParseIniInteger(std::string_view text);

} // namespace orvane
