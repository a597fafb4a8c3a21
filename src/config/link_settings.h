// The link records: what a network or serial link is opened with. Kept by the settings file
// (config/settings.h), edited by the settings dialog, handed to the master.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane {

// ---- Lists of the serial settings ---------------------------------------------------------

inline constexpr std::array<std::string_view, 21> BaudRateTexts = {
    "50",    "75",    "110",   "134",    "150",    "300",    "600",
    "1200",  "1800",  "2400",  "4800",   "7200",   "9600",   "14400",
    "19200", "38400", "57600", "115200", "230400", "460800", "921600"};
inline constexpr std::array<std::string_view, 4> ByteSizeTexts = {"5", "6", "7", "8"};
inline constexpr std::array<std::string_view, 5> ParityTexts = {"None", "Odd", "Even", "Mark",
                                                                "Space"};
inline constexpr std::array<std::string_view, 3> StopBitsTexts = {"1", "1.5", "2"};

// BandRate value of a rate typed by the user instead of picked from BaudRateTexts.
inline constexpr std::int32_t kCustomBandRate = -1;

// ---- Link records ---------------------------------------------------------------------------

struct NetLinkSettings {
    std::string IP = "127.0.0.1";      // the slave's host
    std::int32_t Port = 502;           // used as 16 bits by the link
    std::string BoundIP = "127.0.0.1"; // local address to bind; empty = any
    std::int32_t BoundPort = 0;        // 0 = any
    bool BoundFlag = false;            // only shows and enables the local side in the dialog
    bool IP4_6 = true;                 // true IPv4, false IPv6
};

struct SerialLinkSettings {
    std::string Comm = "COM1";
    std::int32_t BandRate = 12; // index into BaudRateTexts, or kCustomBandRate
    std::int32_t CustomBaudRate = 112000;
    std::string BaudText = "9600"; // the rate handed to the port (derived, never stored)
    std::int32_t StopBits = 0;     // index into StopBitsTexts
    std::int32_t ByteSize = 3;     // index into ByteSizeTexts
    std::int32_t Parity = 0;       // index into ParityTexts
    bool Outx_CtsFlow = false;
    bool Outx_DsrFlow = false;
    std::int32_t RI = 100; // read interval timeout in ms
};

// Modbus/TCP Security on the Modbus TCP link (section TLS). Empty file names: the system's
// trust store, no client certificate, the key taken from the certificate's file; an empty
// server name: the host is verified.
struct TlsLinkSettings {
    bool Enabled = false;
    std::string CAFile;
    std::string CertFile;
    std::string KeyFile;
    std::string ServerName;
    friend bool operator==(const TlsLinkSettings&, const TlsLinkSettings&) = default;
};

// The port offered for Modbus/TCP Security (the plain default is 502).
inline constexpr std::int32_t kTlsPort = 802;

// The rate handed to the port: the decimal of customBaudRate for kCustomBandRate, else the entry
// of BaudRateTexts ("9600" for an index outside the list).
std::string BaudTextFor(std::int32_t bandRate, std::int32_t customBaudRate);

} // namespace orvane
