#include "config/settings.h"

// The library is built with the ICU converter; the narrow, case-insensitive CSimpleIniA used
// here needs no conversion at all (values are kept as UTF-8 bytes).
#define SI_NO_CONVERSION
#include "core/work_mode.h"

#include <SimpleIni.h>
#include <cctype>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <system_error>

namespace orvane {
namespace {

constexpr const char* kTcp = "TCP";
constexpr const char* kUdp = "UDP";
constexpr const char* kRtu = "RTU";
constexpr const char* kAscii = "ASCII";
constexpr const char* kSystem = "System";
constexpr const char* kGrid2 = "GridData2";
constexpr const char* kGrid3 = "GridData3";

constexpr std::int32_t kTimeStyleCount = 9;
constexpr std::int32_t kFunctionCount = 4;

bool InRange(std::int32_t value, std::int32_t first, std::int32_t last) {
    return value >= first && value <= last;
}

// One open INI text held in memory for one access.
class IniText {
public:
    IniText() {
        ini_.SetUnicode(true); // skips a UTF-8 byte order mark
        ini_.SetMultiKey(false);
        ini_.SetSpaces(false); // key=value, as the file has always been written
    }

    // Missing file: empty text, true. A file that exists but cannot be read: false.
    bool Load(const std::filesystem::path& file) {
        try {
            std::error_code ec;
            const auto status = std::filesystem::status(file, ec);
            if (status.type() == std::filesystem::file_type::not_found) {
                return true;
            }
            if (ec || !std::filesystem::is_regular_file(status)) {
                return false;
            }
            std::ifstream in(file, std::ios::binary);
            if (!in) {
                return false;
            }
            std::string data((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
            if (in.bad()) {
                return false;
            }
            return ini_.LoadData(data) >= 0;
        } catch (...) {
            return false; // a read error of the stream
        }
    }

    const char* Raw(const char* section, const char* key) const {
        return ini_.GetValue(section, key, nullptr);
    }

    std::int32_t Integer(const char* section, const char* key, std::int32_t fallback) const {
        const char* raw = Raw(section, key);
        if (raw == nullptr) {
            return fallback;
        }
        return ParseIniInteger(raw).value_or(fallback);
    }

    // An integer that must lie in first..last; anything else is the key's default.
    std::int32_t Index(const char* section, const char* key, std::int32_t fallback,
                       std::int32_t first, std::int32_t last) const {
        const std::int32_t value = Integer(section, key, fallback);
        return InRange(value, first, last) ? value : fallback;
    }

    bool Boolean(const char* section, const char* key, bool fallback) const {
        return Integer(section, key, fallback ? 1 : 0) != 0;
    }

    std::string Text(const char* section, const char* key, std::string_view fallback) const {
        const char* raw = Raw(section, key);
        return raw == nullptr ? std::string(fallback) : std::string(raw);
    }

    // Windows colour values 0x00BBGGRR; a set high byte is no colour of this system.
    std::uint32_t Colour(const char* section, const char* key, std::uint32_t fallback) const {
        const std::int32_t value = Integer(section, key, static_cast<std::int32_t>(fallback));
        return InRange(value, 0, 0xFFFFFF) ? static_cast<std::uint32_t>(value) : fallback;
    }

    void SetText(const char* section, const char* key, std::string_view value) {
        std::string line(value);
        for (char& c : line) {
            if (c == '\r' || c == '\n') {
                c = ' ';
            }
        }
        ini_.SetValue(section, key, line.c_str());
    }
    void SetInteger(const char* section, const char* key, std::int64_t value) {
        SetText(section, key, std::to_string(value));
    }
    void SetBoolean(const char* section, const char* key, bool value) {
        SetText(section, key, value ? "1" : "0");
    }

    // Writes the whole text to a temporary file beside the target and renames it over the
    // target, so a full disk or a failing write never leaves a truncated settings file.
    bool Store(const std::filesystem::path& file) const {
        std::string data;
        if (ini_.Save(data) < 0) {
            return false;
        }
        std::error_code ec;
        std::random_device rd;
        std::filesystem::path temp = file;
        temp += ".tmp" + std::to_string(rd() % 1000000);
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            if (!out) {
                return false;
            }
            out.write(data.data(), static_cast<std::streamsize>(data.size()));
            out.close();
            if (out.fail()) {
                std::filesystem::remove(temp, ec);
                return false;
            }
        }
        std::filesystem::rename(temp, file, ec);
        if (ec) {
            std::filesystem::remove(temp, ec);
            return false;
        }
        return true;
    }

private:
    CSimpleIniA ini_;
};

std::string RowKey(std::size_t k) {
    return "Row" + std::to_string(k + 3);
}

void ReadFormatRow(const IniText& ini, const char* section, FormatCodeRow& row) {
    for (std::size_t k = 0; k < row.size(); ++k) {
        row[k] = static_cast<std::int8_t>(
            ini.Index(section, RowKey(k).c_str(), kDefaultColTypeIds[k], 0, kFormatCodeCount - 1));
    }
}

void ReadSerial(const IniText& ini, const char* section, SerialLinkSettings& s) {
    const SerialLinkSettings d;
    s.Comm = ini.Text(section, "Comm", d.Comm);
    s.BandRate = ini.Index(section, "BandRate", d.BandRate, kCustomBandRate,
                           static_cast<std::int32_t>(BaudRateTexts.size()) - 1);
    s.CustomBaudRate = ini.Integer(section, "CustomBaudRate", d.CustomBaudRate);
    s.BaudText = BaudTextFor(s.BandRate, s.CustomBaudRate);
    s.StopBits = ini.Index(section, "StopBits", d.StopBits, 0,
                           static_cast<std::int32_t>(StopBitsTexts.size()) - 1);
    s.ByteSize = ini.Index(section, "ByteSize", d.ByteSize, 0,
                           static_cast<std::int32_t>(ByteSizeTexts.size()) - 1);
    s.Parity = ini.Index(section, "Parity", d.Parity, 0,
                         static_cast<std::int32_t>(ParityTexts.size()) - 1);
    s.Outx_CtsFlow = ini.Boolean(section, "Outx_CtsFlow", d.Outx_CtsFlow);
    s.Outx_DsrFlow = ini.Boolean(section, "Outx_DsrFlow", d.Outx_DsrFlow);
    s.RI = ini.Integer(section, "RI", d.RI);
}

// ip46Section: the dialog reads IP4_6 of UDP from the section spelt "Udp", the same section.
NetLinkSettings ReadNet(const IniText& ini, const char* section, const char* ip46Section,
                        std::string_view boundIpDefault) {
    const NetLinkSettings d;
    NetLinkSettings s;
    s.IP = ini.Text(section, "IP", d.IP);
    s.Port = ini.Integer(section, "Port", d.Port);
    s.BoundIP = ini.Text(section, "BoundIP", boundIpDefault);
    s.BoundPort = ini.Integer(section, "BoundPort", d.BoundPort);
    s.BoundFlag = ini.Boolean(section, "BoundFlag", d.BoundFlag);
    s.IP4_6 = ini.Boolean(ip46Section, "IP4_6", d.IP4_6);
    return s;
}

void WriteSerial(IniText& ini, const char* section, const SerialLinkSettings& s) {
    ini.SetText(section, "Comm", s.Comm);
    ini.SetInteger(section, "BandRate", s.BandRate);
    if (s.BandRate == kCustomBandRate) {
        ini.SetInteger(section, "CustomBaudRate", s.CustomBaudRate);
    }
    ini.SetInteger(section, "StopBits", s.StopBits);
    ini.SetInteger(section, "ByteSize", s.ByteSize);
    ini.SetInteger(section, "Parity", s.Parity);
    ini.SetBoolean(section, "Outx_CtsFlow", s.Outx_CtsFlow);
    ini.SetBoolean(section, "Outx_DsrFlow", s.Outx_DsrFlow);
    ini.SetInteger(section, "RI", s.RI);
}

void WriteNet(IniText& ini, const char* section, const NetLinkSettings& s) {
    ini.SetText(section, "IP", s.IP);
    ini.SetInteger(section, "Port", s.Port);
    ini.SetText(section, "BoundIP", s.BoundIP);
    ini.SetInteger(section, "BoundPort", s.BoundPort);
    ini.SetBoolean(section, "BoundFlag", s.BoundFlag);
    ini.SetBoolean(section, "IP4_6", s.IP4_6);
}

} // namespace

std::optional<std::int32_t> ParseIniInteger(std::string_view text) {
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (text.size() > 8) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (char c : text) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                return std::nullopt;
            }
            const int digit = std::isdigit(static_cast<unsigned char>(c))
                                  ? c - '0'
                                  : std::toupper(static_cast<unsigned char>(c)) - 'A' + 10;
            value = value * 16 + static_cast<std::uint32_t>(digit);
        }
        if (negative) {
            value = 0u - value;
        }
        return static_cast<std::int32_t>(value);
    }
    std::int64_t value = 0;
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
        if (value > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

std::string BaudTextFor(std::int32_t bandRate, std::int32_t customBaudRate) {
    if (bandRate == kCustomBandRate) {
        return std::to_string(customBaudRate);
    }
    if (InRange(bandRate, 0, static_cast<std::int32_t>(BaudRateTexts.size()) - 1)) {
        return std::string(BaudRateTexts[static_cast<std::size_t>(bandRate)]);
    }
    return std::string(BaudRateTexts[12]);
}

Settings ReadAllSettings(const std::filesystem::path& iniFileName) {
    Settings s;
    const Settings d;
    IniText ini;
    if (!ini.Load(iniFileName)) {
        return s;
    }
    try {
        ReadFormatRow(ini, kGrid2, s.GridData2Rows);
        ReadFormatRow(ini, kGrid3, s.GridData3Rows);
        ReadSerial(ini, kRtu, s.RtuSettings);
        ReadSerial(ini, kAscii, s.AsciiSettings);
        s.TcpSettings = ReadNet(ini, kTcp, kTcp, d.TcpSettings.BoundIP);
        s.TCPConnectTimeout = ini.Integer(kSystem, "TCPConnectTimeout", d.TCPConnectTimeout);
        s.UdpSettings = ReadNet(ini, kUdp, kUdp, d.UdpSettings.BoundIP);

        s.ID = ini.Integer(kSystem, "ID", d.ID);
        s.ModbusAddress = ini.Integer(kSystem, "ModbusAddress", d.ModbusAddress);
        s.BeginAddress = ini.Integer(kSystem, "BeginAddress", d.BeginAddress);
        s.AddressLen = ini.Integer(kSystem, "AddressLen", d.AddressLen);
        s.Function = ini.Index(kSystem, "Function", d.Function, 0, kFunctionCount - 1);
        s.cbID = ini.Boolean(kSystem, "cbID", d.cbID);
        s.cbModbusAddress = ini.Boolean(kSystem, "cbModbusAddress", d.cbModbusAddress);
        s.GridData2Dot = ini.Integer(kGrid2, "dot", d.GridData2Dot);
        s.GridData3Dot = ini.Integer(kGrid3, "dot", d.GridData3Dot);
        s.RequestTimeout = ini.Integer(kSystem, "Interval", d.RequestTimeout);
        s.DataDelay = ini.Integer(kSystem, "Delay", d.DataDelay);
        s.WorkMode = ini.Index(kSystem, "Md_type", d.WorkMode, 0, kWorkModeCount - 1);

        s.TimeStyle = ini.Index(kSystem, "TimeStyle", d.TimeStyle, 0, kTimeStyleCount - 1);
        s.ShowTime = ini.Boolean(kSystem, "ShowTime", d.ShowTime);
        s.InOutAll = ini.Boolean(kSystem, "InOutAll", d.InOutAll);
        s.AutoSave = ini.Boolean(kSystem, "AutoSave", d.AutoSave);
        s.ShowDataLen = ini.Boolean(kSystem, "ShowDataLen", d.ShowDataLen);
        s.SendOutColor = ini.Colour(kSystem, "SendOutColor", d.SendOutColor);
        s.HintColor = ini.Colour(kSystem, "HintColor", d.HintColor);
        s.RecInColor = ini.Colour(kSystem, "RecInColor", d.RecInColor);
        s.ErrColor = ini.Colour(kSystem, "ErrColor", d.ErrColor);
        // A limit below one unit would cut (and save) the log at every line.
        constexpr std::int32_t kMaxLimit = std::numeric_limits<std::int32_t>::max();
        s.AutoDelIn = ini.Index(kSystem, "AutoDelIn", d.AutoDelIn, 1, kMaxLimit);
        s.AutoDelOut = ini.Index(kSystem, "AutoDelOut", d.AutoDelOut, 1, kMaxLimit);
        s.SaveType = ini.Boolean(kSystem, "SaveType", d.SaveType);
        s.AutoChang = ini.Boolean(kSystem, "AutoChang", d.AutoChang);
        s.AutoReadInterval = ini.Text(kSystem, "AutoReadInterval", d.AutoReadInterval);
        s.OutNum = ini.Integer(kSystem, "OutNum", d.OutNum);
        s.OutNumFlag = ini.Boolean(kSystem, "OutNumFlag", d.OutNumFlag);
        s.AutoCommandInterval = ini.Text(kSystem, "AutoCommandInterval", d.AutoCommandInterval);
        s.OutCommandNum = ini.Integer(kSystem, "OutCommandNum", d.OutCommandNum);
        s.OutCommandNumFlag = ini.Boolean(kSystem, "OutCommandNumFlag", d.OutCommandNumFlag);
        s.Commaddr = ini.Integer(kSystem, "Commaddr", d.Commaddr);
        s.CommBeginAddr = ini.Integer(kSystem, "CommBeginAddr", d.CommBeginAddr);
        s.CommLen = ini.Integer(kSystem, "CommLen", d.CommLen);
        s.Command = ini.Text(kSystem, "Command", d.Command);
        s.Url = ini.Boolean(kSystem, "Url", d.Url);
    } catch (...) {
        // Only an allocation failure can end up here; the defaults are the safe answer.
        return Settings{};
    }
    return s;
}

DialogNetSettings ReadDialogNetSettings(const std::filesystem::path& iniFileName) {
    DialogNetSettings s;
    s.TcpSettings.BoundIP.clear();
    s.UdpSettings.BoundIP.clear();
    IniText ini;
    if (!ini.Load(iniFileName)) {
        return s;
    }
    try {
        s.TcpSettings = ReadNet(ini, kTcp, kTcp, "");
        s.UdpSettings = ReadNet(ini, kUdp, "Udp", "");
    } catch (...) {
        return DialogNetSettings{};
    }
    return s;
}

bool WriteLinkSettings(const std::filesystem::path& iniFileName, const Settings& s) {
    try {
        IniText ini;
        if (!ini.Load(iniFileName)) {
            return false; // never replace a file whose content could not be read
        }
        WriteSerial(ini, kRtu, s.RtuSettings);
        WriteSerial(ini, kAscii, s.AsciiSettings);
        WriteNet(ini, kTcp, s.TcpSettings);
        WriteNet(ini, kUdp, s.UdpSettings);
        ini.SetInteger(kSystem, "Md_type", s.WorkMode);
        ini.SetInteger(kSystem, "Interval", s.RequestTimeout);
        ini.SetInteger(kSystem, "TCPConnectTimeout", s.TCPConnectTimeout);
        ini.SetInteger(kSystem, "Delay", s.DataDelay);
        return ini.Store(iniFileName);
    } catch (...) {
        return false;
    }
}

bool WriteWindowSettings(const std::filesystem::path& iniFileName, const Settings& s) {
    try {
        IniText ini;
        if (!ini.Load(iniFileName)) {
            return false;
        }
        for (std::size_t k = 0; k < s.GridData2Rows.size(); ++k) {
            ini.SetInteger(kGrid2, RowKey(k).c_str(), s.GridData2Rows[k]);
            ini.SetInteger(kGrid3, RowKey(k).c_str(), s.GridData3Rows[k]);
        }
        ini.SetInteger(kSystem, "ID", s.ID);
        ini.SetInteger(kSystem, "ModbusAddress", s.ModbusAddress);
        ini.SetInteger(kSystem, "BeginAddress", s.BeginAddress);
        ini.SetInteger(kSystem, "AddressLen", s.AddressLen);
        ini.SetInteger(kSystem, "Function", s.Function);
        ini.SetBoolean(kSystem, "cbID", s.cbID);
        ini.SetBoolean(kSystem, "cbModbusAddress", s.cbModbusAddress);
        ini.SetInteger(kGrid2, "dot", s.GridData2Dot);
        ini.SetInteger(kGrid3, "dot", s.GridData3Dot);
        ini.SetInteger(kSystem, "Splitter2", s.Splitter2);
        ini.SetInteger("system", "Splitter1", s.Splitter1);
        ini.SetInteger(kSystem, "TimeStyle", s.TimeStyle);
        ini.SetBoolean(kSystem, "ShowTime", s.ShowTime);
        ini.SetBoolean(kSystem, "InOutAll", s.InOutAll);
        ini.SetBoolean(kSystem, "ShowDataLen", s.ShowDataLen);
        ini.SetBoolean(kSystem, "AutoSave", s.AutoSave);
        ini.SetInteger(kSystem, "AutoDelIn", s.AutoDelIn);
        ini.SetInteger(kSystem, "AutoDelOut", s.AutoDelOut);
        ini.SetBoolean(kSystem, "SaveType", s.SaveType);
        ini.SetBoolean(kSystem, "AutoChang", s.AutoChang);
        ini.SetText(kSystem, "AutoReadInterval", s.AutoReadInterval);
        ini.SetInteger(kSystem, "OutNum", s.OutNum);
        ini.SetBoolean(kSystem, "OutNumFlag", s.OutNumFlag);
        ini.SetText(kSystem, "AutoCommandInterval", s.AutoCommandInterval);
        ini.SetInteger(kSystem, "OutCommandNum", s.OutCommandNum);
        ini.SetBoolean(kSystem, "OutCommandNumFlag", s.OutCommandNumFlag);
        ini.SetInteger(kSystem, "Commaddr", s.Commaddr);
        ini.SetInteger(kSystem, "CommBeginAddr", s.CommBeginAddr);
        ini.SetInteger(kSystem, "CommLen", s.CommLen);
        ini.SetText(kSystem, "Command", s.Command);
        return ini.Store(iniFileName);
    } catch (...) {
        return false;
    }
}

} // namespace orvane
