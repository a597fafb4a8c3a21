// The peer window of the benchmarks of the real window: a minimal Qt program that reads 10 or
// 120 holding registers (03H) from a Modbus TCP slave on loopback once a tick, skipping a tick
// while a read is outstanding. `fair` shows what the window shows: the values in a table and a
// line per frame ("TX:12 00 01 ...") in two plain text edits of the window's log panes' size,
// the screen updated once a frame; otherwise it shows the first value only (bare).
#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QSize>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace orvane::bench {

class PeerWindow : public QWidget {
public:
    PeerWindow(int port, int intervalMs, int length, bool fair, QSize sendPane, QSize recvPane)
        : length_(length), fair_(fair) {
        auto* layout = new QVBoxLayout(this);
        if (fair_) {
            const int rows = (length + 9) / 10;
            table_ = new QTableWidget(rows, 10, this);
            for (int i = 0; i < length; ++i) {
                table_->setItem(i / 10, i % 10, new QTableWidgetItem(QStringLiteral("0")));
            }
            send_ = new QPlainTextEdit(this);
            recv_ = new QPlainTextEdit(this);
            for (QPlainTextEdit* e : {send_, recv_}) {
                e->setReadOnly(true);
                e->setLineWrapMode(QPlainTextEdit::NoWrap);
            }
            send_->setFixedSize(sendPane);
            recv_->setFixedSize(recvPane);
            layout->addWidget(table_);
            layout->addWidget(send_);
            layout->addWidget(recv_);
            resize(std::max(600, sendPane.width() + 20),
                   300 + sendPane.height() + recvPane.height());
            // The screen once a frame: the values and lines of the frames since the last.
            screen_.setInterval(16);
            connect(&screen_, &QTimer::timeout, this, [this] { Show(); });
        } else {
            value_ = new QLabel(QStringLiteral("-"), this);
            layout->addWidget(value_);
            resize(300, 100);
        }
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        ok_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        const int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { Receive(); });
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(intervalMs);
        connect(&timer_, &QTimer::timeout, this, [this] { Tick(); });
    }
    ~PeerWindow() override { ::close(fd_); }
    bool Connected() const { return ok_; }
    // With `fair`: called with the values of every answer (a chart follows them).
    std::function<void(const std::uint16_t* values, std::size_t count)> OnValues;
    void Start() {
        timer_.start();
        if (fair_) {
            screen_.start();
        }
    }
    void Stop() {
        timer_.stop();
        screen_.stop();
        if (fair_) {
            Show();
        }
    }

private:
    void Tick() {
        if (outstanding_) {
            return;
        }
        ++id_;
        const uint8_t q[12] = {uint8_t(id_ >> 8),     uint8_t(id_),    0, 0, 0, 6, 1, 3, 0, 0,
                               uint8_t(length_ >> 8), uint8_t(length_)};
        if (::send(fd_, q, sizeof q, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof q)) {
            outstanding_ = true;
            got_ = 0;
            if (fair_) {
                Line(&sendText_, "TX:", q, sizeof q);
            }
        }
    }
    void Receive() {
        for (;;) {
            const ssize_t n = ::recv(fd_, buf_ + got_, sizeof buf_ - got_, 0);
            if (n <= 0) {
                break;
            }
            got_ += static_cast<std::size_t>(n);
        }
        // MBAP: bytes 4-5 are the length of what follows them.
        if (got_ >= 6 && got_ >= 6u + (std::size_t(buf_[4]) << 8 | buf_[5])) {
            outstanding_ = false;
            if (fair_) {
                Line(&recvText_, "RX:", buf_, got_);
                const std::size_t n = std::min<std::size_t>(buf_[8] / 2, std::size_t(length_));
                for (std::size_t i = 0; i < n && 10 + 2 * i < got_; ++i) {
                    values_[i] = static_cast<uint16_t>(buf_[9 + 2 * i] << 8 | buf_[10 + 2 * i]);
                }
                valuesChanged_ = true;
                if (OnValues) {
                    OnValues(values_.data(), n);
                }
            } else if (got_ >= 11) {
                value_->setText(QString::number(buf_[9] << 8 | buf_[10]));
            }
            got_ = 0;
        }
    }

    // "TX:12 01 02 ...": the direction, the byte count and the bytes in hex.
    static void Line(QString* text, const char* dir, const uint8_t* b, std::size_t n) {
        static const char kHex[] = "0123456789ABCDEF";
        text->append(QLatin1String(dir));
        text->append(QString::number(n));
        for (std::size_t i = 0; i < n; ++i) {
            const QChar pair[3] = {QLatin1Char(' '), QLatin1Char(kHex[b[i] >> 4]),
                                   QLatin1Char(kHex[b[i] & 15])};
            text->append(pair, 3);
        }
        text->append(QLatin1Char('\n'));
    }
    void Show() {
        if (valuesChanged_) {
            for (int i = 0; i < length_; ++i) {
                table_->item(i / 10, i % 10)->setText(QString::number(values_[std::size_t(i)]));
            }
            valuesChanged_ = false;
        }
        for (auto [edit, text] : {std::pair{send_, &sendText_}, std::pair{recv_, &recvText_}}) {
            if (!text->isEmpty()) {
                text->chop(1); // appendPlainText starts its own line
                edit->appendPlainText(*text);
                text->clear();
            }
        }
    }

    int length_;
    bool fair_;
    QTableWidget* table_ = nullptr;
    QPlainTextEdit* send_ = nullptr;
    QPlainTextEdit* recv_ = nullptr;
    QString sendText_, recvText_;
    std::array<uint16_t, 125> values_{};
    bool valuesChanged_ = false;
    QTimer screen_;
    int fd_ = -1;
    bool ok_ = false;
    bool outstanding_ = false;
    uint16_t id_ = 0;
    uint8_t buf_[512] = {};
    std::size_t got_ = 0;
    QLabel* value_ = nullptr;
    QSocketNotifier* notifier_ = nullptr;
    QTimer timer_;
};

} // namespace orvane::bench
