// The window's words for Modbus TCP over TLS: why a handshake failed, and the protocol
// version a link runs with. In the language of the user interface (context "TlsTexts").
#pragma once

#include "transport/tls_client.h"

#include <QString>
#include <string>

namespace orvane {

// "服务器证书不受信任", ... (translated).
QString TlsFailureWords(TlsFailure reason);
// What follows "<link> 连接失败！": "TLS：服务器证书不受信任（OpenSSL's text）"; the words of
// OpenSSL alone for a reason without words of its own.
QString TlsFailureMessage(TlsFailure reason, const std::string& detail);
// "TLSv1.3" as "TLS 1.3"; any other text as it is.
QString TlsVersionText(const std::string& version);

} // namespace orvane
