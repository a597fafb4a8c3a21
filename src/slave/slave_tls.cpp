#include "slave/slave_tls.h"

#include <algorithm>
#include <sstream>

namespace orvane::slave {

bool SlaveTlsOptions::Serves(const std::string& role) const {
    return RequiredRoles.empty() ||
           (!role.empty() &&
            std::find(RequiredRoles.begin(), RequiredRoles.end(), role) != RequiredRoles.end());
}

bool SetSlaveTlsOption(const std::string& name, const std::string& value, SlaveTlsOptions& tls,
                       std::string& error) {
    if (name == "tls") {
        tls.Enabled = true;
        return true;
    }
    std::string* file = name == "cert"  ? &tls.CertFile
                        : name == "key" ? &tls.KeyFile
                        : name == "ca"  ? &tls.CaFile
                                        : nullptr;
    if (file == nullptr && name != "require-role") {
        error = "unknown option --" + name;
        return false;
    }
    if (value.empty()) {
        error = "--" + name + " needs a value";
        return false;
    }
    if (file != nullptr) {
        *file = value;
        return true;
    }
    // Roles are compared as they are written in the certificate, case and all.
    std::vector<std::string> roles;
    std::stringstream list(value);
    std::string role;
    while (std::getline(list, role, ',')) {
        roles.push_back(role);
    }
    if (value.back() == ',' ||
        std::find(roles.begin(), roles.end(), std::string()) != roles.end()) {
        error = "--require-role takes ROLE[,ROLE...], not " + value;
        return false;
    }
    tls.RequiredRoles.insert(tls.RequiredRoles.end(), roles.begin(), roles.end());
    return true;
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
