// The link statistics as a small dialog: every figure the master keeps, refreshed while the
// link reads, and a reset button. It shows plain figures handed to it (SetFigures) and knows
// nothing of the master.
#pragma once

#include <QDialog>
#include <QString>
#include <cstdint>
#include <utility>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;

namespace orvane {

struct TStatisticsFigures {
    std::uint64_t Requests = 0;
    std::uint64_t Accepted = 0;
    std::uint64_t Exceptions = 0;
    std::vector<std::pair<int, std::uint64_t>> ExceptionCodes; // code, replies
    std::uint64_t Timeouts = 0;
    std::uint64_t CheckFailures = 0;
    std::uint64_t LengthFailures = 0;
    std::uint64_t DroppedLate = 0;
    std::uint64_t DroppedFiltered = 0;
    std::uint64_t DroppedNotFitting = 0;
    std::uint64_t Reconnects = 0;
    std::uint64_t FailedReconnects = 0;
    std::uint64_t Timed = 0; // answers with a response time
    std::int64_t LastUs = 0, MinUs = 0, MaxUs = 0, P95Us = 0;
    double MeanUs = 0;
    friend bool operator==(const TStatisticsFigures&, const TStatisticsFigures&) = default;
};

// The TLS session of the link ("TLS 1.3", the cipher, the server certificate's subject); empty
// texts on a plain link or none (shown as "-").
struct TStatisticsTls {
    QString Version;
    QString Cipher;
    QString PeerSubject;
    friend bool operator==(const TStatisticsTls&, const TStatisticsTls&) = default;
};

// A response time in milliseconds with three decimals, "-" before the first answer.
QString MillisText(std::uint64_t timed, double micros);

class TStatisticsDialog : public QDialog {
    Q_OBJECT

public:
    explicit TStatisticsDialog(QWidget* parent = nullptr);
    void SetFigures(const TStatisticsFigures& f);
    void SetTls(const TStatisticsTls& tls);
    // The text of a figure's value label, by its object name (for tests and screenshots).
    QString ValueText(const QString& name) const;
    QPushButton* ResetButton() const { return reset_; }

signals:
    void resetRequested();

private:
    QLabel* Add(const QString& name, const QString& caption, int row, int column, int span = 1);
    QGridLayout* grid_ = nullptr;
    std::vector<QLabel*> values_;
    QPushButton* reset_ = nullptr;
};

} // namespace orvane
