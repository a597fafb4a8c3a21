/*
 * Turns TLS failure reasons and version names into text for the user, with the failure words
 * looked up in the "TlsTexts" translation context.
 */
#include "app/tls_texts.h"

#include <QCoreApplication>

namespace orvane {

namespace {

// The context must equal the one in the QT_TRANSLATE_NOOP marks, which let lupdate find literals
// that reach translate() through a variable.
QString T(const char* text) {
    return QCoreApplication::translate("TlsTexts", text);
}

} // namespace

QString TlsFailureWords(TlsFailure reason) {
    switch (reason) {
    case TlsFailure::Configuration:
        return T(QT_TRANSLATE_NOOP("TlsTexts", "TLS 设置无法使用"));
    case TlsFailure::NotTrusted:
        return T(QT_TRANSLATE_NOOP("TlsTexts", "服务器证书不受信任"));
    case TlsFailure::HostMismatch:
        return T(QT_TRANSLATE_NOOP("TlsTexts", "服务器证书与主机名不符"));
    case TlsFailure::Expired:
        return T(QT_TRANSLATE_NOOP("TlsTexts", "证书已过期"));
    case TlsFailure::NotYetValid:
        return T(QT_TRANSLATE_NOOP("TlsTexts", "证书尚未生效"));
    case TlsFailure::ClientCertificateNeeded:
        return T(QT_TRANSLATE_NOOP("TlsTexts", "服务器未接受客户端证书"));
    case TlsFailure::Alert:
        return T(QT_TRANSLATE_NOOP("TlsTexts", "服务器拒绝了握手"));
    // Shares the general wording below with any value outside the enum.
    case TlsFailure::Other:
        break;
    }
    return T(QT_TRANSLATE_NOOP("TlsTexts", "TLS 握手失败"));
}

QString TlsFailureMessage(TlsFailure reason, const std::string& detail) {
    const QString words = TlsFailureWords(reason);
    if (detail.empty()) {
        return T(QT_TRANSLATE_NOOP("TlsTexts", "TLS：%1")).arg(words);
    }
    // Both texts go into one arg() call, so a "%1" inside the detail is not taken for a marker.
    return T(QT_TRANSLATE_NOOP("TlsTexts", "TLS：%1（%2）"))
        .arg(words, QString::fromStdString(detail));
}

QString TlsVersionText(const std::string& version) {
    const QString v = QString::fromStdString(version);
    // "TLSv1.3" becomes "TLS 1.3"; other names pass unchanged.
    if (v.startsWith(QLatin1String("TLSv"))) {
        return QStringLiteral("TLS ") + v.mid(4);
    }
    return v;
}

} // namespace orvane
