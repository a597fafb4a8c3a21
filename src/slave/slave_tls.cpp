#include "slave/slave_tls.h"

#include <algorithm>
#include <sstream>

namespace orvane::slave {

bool SlaveTlsOptions::Serves(const std::string& role) const {
    return RequiredRoles.empty() ||
           (!role.empty() &&
            std::find(RequiredRoles.begin(), RequiredRoles.end(), role) != RequiredRoles.end());
}

TlsOptionParse ParseSlaveTlsOption(const std::vector<std::string>& args, std::size_t& i,
                                   SlaveTlsOptions& tls, std::string& error) {
    const std::string& a = args[i];
    if (a == "--tls") {
        tls.Enabled = true;
        return TlsOptionParse::Taken;
    }
    std::string* file = a == "--cert"  ? &tls.CertFile
                        : a == "--key" ? &tls.KeyFile
                        : a == "--ca"  ? &tls.CaFile
                                       : nullptr;
    if (file == nullptr && a != "--require-role") {
        return TlsOptionParse::NotMine;
    }
    if (i + 1 >= args.size() || args[i + 1].empty()) {
        error = a + " needs a value";
        return TlsOptionParse::Error;
    }
    const std::string& v = args[++i];
    if (file != nullptr) {
        *file = v;
        return TlsOptionParse::Taken;
    }
    // Roles are compared as they are written in the certificate, case and all.
    std::stringstream list(v);
    std::string role;
    while (std::getline(list, role, ',')) {
        if (role.empty()) {
            error = "--require-role takes ROLE[,ROLE...], not " + v;
            return TlsOptionParse::Error;
        }
        tls.RequiredRoles.push_back(role);
    }
    if (tls.RequiredRoles.empty() || v.back() == ',') {
        error = "--require-role takes ROLE[,ROLE...], not " + v;
        return TlsOptionParse::Error;
    }
    return TlsOptionParse::Taken;
}

bool CheckSlaveTlsOptions(const SlaveTlsOptions& tls, WorkMode mode, std::string& error) {
    if (!tls.Enabled) {
        if (!tls.CertFile.empty() || !tls.KeyFile.empty() || !tls.CaFile.empty() ||
            !tls.RequiredRoles.empty()) {
            error = "--cert, --key, --ca and --require-role need --tls";
            return false;
        }
        return true;
    }
    if (mode != WorkMode::ModbusTcp) {
        error = "--tls serves --mode tcp only (Modbus/TCP Security carries MBAP frames)";
        return false;
    }
    if (tls.CertFile.empty()) {
        error = "--tls needs --cert FILE (and --key FILE unless the key is in it)";
        return false;
    }
    if (!tls.RequiredRoles.empty() && tls.CaFile.empty()) {
        error = "--require-role needs --ca: the role is read from a verified client certificate";
        return false;
    }
    return true;
}

} // namespace orvane::slave
