/*
 * Shows link counters, response times and TLS details as pairs of caption and value labels in one
 * grid. The constructor creates each value label through Add, and the object name given there is
 * the key by which SetFigures, SetTls and ValueText find the label again. The dialog keeps no copy
 * of the figures: what it shows changes when its owner hands it a new struct. The reset button
 * only passes the request on as a signal.
 */
#include "view/statistics_dialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvane {

// `timed` decides between dash and number, so a response time of 0 is shown as a dash only while
// nothing was timed. 1234 microseconds with `timed` above 0 give "1.234".
QString MillisText(std::uint64_t timed, double micros) {
    if (timed == 0) {
        return QStringLiteral("-");
    }
    return QString::number(micros / 1000.0, 'f', 3);
}

TStatisticsDialog::TStatisticsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("StatisticsDialog");
    setWindowTitle(tr("链路统计"));
    grid_ = new QGridLayout();
    grid_->setHorizontalSpacing(14);
    // Two figures share a grid row: captions in columns 0 and 2, values in 1 and 3. The call that
    // ends a row carries the `row++`.
    int row = 0;
    Add("Requests", tr("发送请求"), row, 0);
    Add("Accepted", tr("正常应答"), row++, 2);
    Add("Timeouts", tr("超时"), row, 0);
    Add("Exceptions", tr("异常应答"), row++, 2);
    Add("CheckFailures", tr("校验错误"), row, 0);
    Add("LengthFailures", tr("长度错误"), row++, 2);
    // The long texts span three columns, so the value covers 1 to 3 and nothing else may go into
    // that row.
    Add("ExceptionCodes", tr("异常码"), row++, 0, 3);
    Add("DroppedLate", tr("丢弃(迟到)"), row, 0);
    Add("DroppedFiltered", tr("丢弃(过滤)"), row++, 2);
    Add("DroppedNotFitting", tr("丢弃(不符)"), row, 0);
    Add("Reconnects", tr("重连成功/失败"), row++, 2);
    Add("LastMs", tr("最近响应(ms)"), row, 0);
    Add("MeanMs", tr("平均响应(ms)"), row++, 2);
    Add("MinMs", tr("最短响应(ms)"), row, 0);
    Add("MaxMs", tr("最长响应(ms)"), row++, 2);
    Add("P95Ms", tr("最近1000次P95(ms)"), row++, 0);
    Add("TlsVersion", tr("TLS 版本"), row, 0);
    Add("TlsCipher", tr("密码套件"), row++, 2);
    Add("TlsPeer", tr("服务器证书"), row++, 0, 3);

    reset_ = new QPushButton(tr("清零"), this);
    reset_->setObjectName("BtnStatsReset");
    // Signal to signal: nothing is cleared here, and the old figures stay until the owner calls
    // SetFigures again.
    connect(reset_, &QPushButton::clicked, this, &TStatisticsDialog::resetRequested);
    auto* close = new QPushButton(tr("关闭"), this);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(reset_, QDialogButtonBox::ResetRole);
    buttons->addButton(close, QDialogButtonBox::RejectRole);

    auto* lay = new QVBoxLayout(this);
    lay->addLayout(grid_);
    lay->addWidget(buttons);
    // Must follow the Add calls, because both setters reach only labels already in `values_`.
    // Default structs replace the initial "0" of times, codes and TLS texts by "-".
    SetFigures(TStatisticsFigures{});
    SetTls(TStatisticsTls{});
}

QLabel* TStatisticsDialog::Add(const QString& name, const QString& caption, int row, int column,
                               int span) {
    auto* c = new QLabel(caption + QStringLiteral(":"), this);
    auto* v = new QLabel(QStringLiteral("0"), this);
    v->setObjectName(name);
    v->setMinimumWidth(70);
    v->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Plain pointers for the lookup; the labels belong to the dialog as its children.
    values_.push_back(v);
    grid_->addWidget(c, row, column);
    grid_->addWidget(v, row, column + 1, 1, span);
    return v;
}

// An unknown name gives an empty text.
QString TStatisticsDialog::ValueText(const QString& name) const {
    for (QLabel* v : values_) {
        if (v->objectName() == name) {
            return v->text();
        }
    }
    return {};
}

void TStatisticsDialog::SetTls(const TStatisticsTls& tls) {
    for (QLabel* v : values_) {
        const QString& name = v->objectName();
        const QString* text = name == QLatin1String("TlsVersion")  ? &tls.Version
                              : name == QLatin1String("TlsCipher") ? &tls.Cipher
                              : name == QLatin1String("TlsPeer")   ? &tls.PeerSubject
                                                                   : nullptr;
        // `text` stays null for the labels of the figures, so the two setters never overwrite each
        // other's values.
        if (text != nullptr) {
            v->setText(text->isEmpty() ? QStringLiteral("-") : *text);
        }
    }
}

void TStatisticsDialog::SetFigures(const TStatisticsFigures& f) {
    // A name without a label is passed over silently, so a name changed in the constructor must be
    // changed here too.
    auto set = [this](const char* name, const QString& text) {
        for (QLabel* v : values_) {
            if (v->objectName() == QLatin1String(name)) {
                v->setText(text);
            }
        }
    };
    auto n = [](std::uint64_t v) { return QString::number(v); };
    set("Requests", n(f.Requests));
    set("Accepted", n(f.Accepted));
    set("Timeouts", n(f.Timeouts));
    set("Exceptions", n(f.Exceptions));
    set("CheckFailures", n(f.CheckFailures));
    set("LengthFailures", n(f.LengthFailures));
    QStringList codes;
    for (const auto& [code, count] : f.ExceptionCodes) {
        // Code 10 with 3 replies gives "0AH×3": two hex digits, upper-cased before the count is
        // filled in.
        codes << QStringLiteral("%1H×%2").arg(code, 2, 16, QLatin1Char('0')).toUpper().arg(count);
    }
    set("ExceptionCodes", codes.isEmpty() ? QStringLiteral("-") : codes.join(QStringLiteral("  ")));
    set("DroppedLate", n(f.DroppedLate));
    set("DroppedFiltered", n(f.DroppedFiltered));
    set("DroppedNotFitting", n(f.DroppedNotFitting));
    set("Reconnects", n(f.Reconnects) + QStringLiteral(" / ") + n(f.FailedReconnects));
    set("LastMs", MillisText(f.Timed, static_cast<double>(f.LastUs)));
    set("MeanMs", MillisText(f.Timed, f.MeanUs));
    set("MinMs", MillisText(f.Timed, static_cast<double>(f.MinUs)));
    set("MaxMs", MillisText(f.Timed, static_cast<double>(f.MaxUs)));
    set("P95Ms", MillisText(f.Timed, static_cast<double>(f.P95Us)));
}

} // namespace orvane
