// The settings file reader over arbitrary file bytes: decoding (UTF-8 with or without a byte
// order mark, UTF-16 with one, anything else), every key of the start, and the line-keeping
// document: a key set reads back as set, an unchanged document gives its text back, and
// setting a key never adds a second line for it. The TLS keys read as names without blanks
// around them, and a name set into the file reads back through the whole file.
#include "config/ini_document.h"
#include "config/settings.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using namespace orvane;

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool InRange(std::int32_t v, SettingRange r) {
    return r.Holds(v);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    // Every stored value the window uses lies in its control's range.
    const Settings s = ReadSettingsText(bytes);
    Require(s.WorkMode >= 0 && s.WorkMode <= 7);
    Require(s.Function >= 0 && s.Function <= 3);
    Require(InRange(s.RequestTimeout, kMillisecondsRange));
    Require(InRange(s.DataDelay, kMillisecondsRange));
    Require(InRange(s.AddressLen, s.Function <= 1 ? kCoilLengthRange : kRegisterLengthRange));
    Require(InRange(s.TcpSettings.Port, kPortRange) && InRange(s.UdpSettings.Port, kPortRange));
    Require(InRange(s.ModbusAddress, kSlaveAddressRange));
    Require(s.RtuSettings.BandRate >= -1 && s.RtuSettings.BandRate <= 20);
    Require(s.TimeStyle >= 0 && s.TimeStyle <= 8);
    for (auto code : s.GridData2Rows) {
        Require(code >= 0 && code < kFormatCodeCount);
    }
    Require(!s.RtuSettings.BaudText.empty());
    for (const std::string* name :
         {&s.Tls.CAFile, &s.Tls.CertFile, &s.Tls.KeyFile, &s.Tls.ServerName}) {
        Require(IsValidUtf8(*name) && TrimBlanks(*name) == *name);
    }

    const DecodedText decoded = DecodeText(bytes);
    Require(IsValidUtf8(decoded.Utf8));
    if (decoded.Whole && decoded.Encoding != TextEncoding::Gb18030Ish) {
        // Text read whole is written back byte for byte.
        Require(EncodeText(decoded.Utf8, decoded.Encoding) == bytes);
    }
    IniDocument doc(decoded.Utf8);
    Require(doc.Text() == decoded.Utf8);

    // Section and key names from the input itself, and a value with line breaks.
    const std::size_t cut = decoded.Utf8.size() / 3;
    std::string section = decoded.Utf8.substr(0, std::min<std::size_t>(cut, 12));
    std::string key = decoded.Utf8.substr(cut, 8);
    auto clean = [](std::string& name, const char* fallback) {
        std::string out;
        for (char c : name) {
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
                out += c;
            }
        }
        name = out.empty() ? fallback : out;
    };
    clean(section, "System");
    clean(key, "Interval");
    const std::string value = "v\r\n[x]\n" + std::to_string(size);
    doc.Set(section, key, value);
    const auto back = doc.Value(section, key);
    Require(back.has_value());
    Require(std::string(*back) == std::string(TrimBlanks("v  [x] " + std::to_string(size))));
    const std::string once = doc.Text();
    doc.Set(section, key, value);
    Require(doc.Text() == once);
    Require(IsValidUtf8(once));

    // A TLS file name made of the input, set into the file and read back with every key.
    if (!decoded.Whole) {
        return 0;
    }
    std::string file = decoded.Utf8.substr(cut / 2, 24);
    clean(file, "ca");
    file = " /证书 " + file + ".pem\t";
    IniDocument tls(decoded.Utf8);
    tls.Set("TLS", "Enabled", "1");
    tls.Set("TLS", "CAFile", file);
    const Settings t = ReadSettingsText(EncodeText(tls.Text(), TextEncoding::Utf8));
    Require(t.Tls.Enabled);
    Require(t.Tls.CAFile == std::string(TrimBlanks(file)));
    return 0;
}
