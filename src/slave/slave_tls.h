// orvane-slave's Modbus/TCP Security options: Modbus TCP over TLS, the client certificates
// it accepts and the roles it serves. Plain values here; the link layer (slave_link.cpp)
// makes the TLS context from them, and OpenSSL stays in the transport layer.
//
// Modbus/TCP Security carries a client's role in its certificate (extension
// 1.3.6.1.4.1.50316.802.1). A server that authorizes by role answers a request the role
// may not make with exception 01H (illegal function) and does not carry it out; this slave
// knows one rule: a client whose role is not among RequiredRoles may make no request.
#pragma once

#include "core/work_mode.h"

#include <cstddef>
#include <string>
#include <vector>

namespace orvane::slave {

struct SlaveTlsOptions {
    bool Enabled = false;
    std::string CertFile; // the slave's certificate (chain), PEM
    std::string KeyFile;  // its key, PEM, unencrypted; empty: the key is in CertFile
    std::string CaFile;   // trust anchors for client certificates; empty: none asked for
    std::vector<std::string> RequiredRoles; // empty: every client is served

    // Whether a client with this role (empty: none in its certificate) is served.
    bool Serves(const std::string& role) const;
};

// The options, for a parser with a table of long options (getopt_long): names without "--".
struct SlaveTlsOptionName {
    const char* Name;
    bool TakesValue;
};
inline constexpr SlaveTlsOptionName kSlaveTlsOptions[] = {
    {"tls", false}, {"cert", true}, {"key", true}, {"ca", true}, {"require-role", true}};

// Sets the option `name` (one of kSlaveTlsOptions, without "--") to `value` (ignored for
// "tls"); false with `error` for a value that cannot be used.
bool SetSlaveTlsOption(const std::string& name, const std::string& value, SlaveTlsOptions& tls,
                       std::string& error);

// After all options: false with `error` for a combination that cannot work (TLS outside
// Modbus TCP, a certificate option without --tls, --require-role without --ca).
bool CheckSlaveTlsOptions(const SlaveTlsOptions& tls, WorkMode mode, std::string& error);

} // namespace orvane::slave
