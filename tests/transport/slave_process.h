// A pymodbus slave in a child process, for end-to-end tests.
//
// Starts tests/peers/modbus_slave.py with Debian's /usr/bin/python3, waits for its
// "READY <port>" line and stops it (by its process id) when the object goes away.
#pragma once

#include <QProcess>
#include <QStringList>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvane::test {

inline std::string PeersDir() {
    const char* dir = std::getenv("ORVANE_PEERS_DIR");
    return dir != nullptr ? dir : "tests/peers";
}

class SlaveProcess {
public:
    // transport: "tcp", "udp" or "serial"; framer: "socket", "rtu" or "ascii".
    // For serial, device is the pty end the slave serves.
    SlaveProcess(const std::string& transport, const std::string& framer,
                 const std::string& device = {}, int unit = 1, const std::string& host = "127.0.0.1") {
        QStringList args{QString::fromStdString(PeersDir() + "/modbus_slave.py"), "--transport",
                         QString::fromStdString(transport), "--framer",
                         QString::fromStdString(framer), "--unit", QString::number(unit)};
        if (transport == "serial") {
            args << "--device" << QString::fromStdString(device);
        } else {
            args << "--host" << QString::fromStdString(host);
        }
        proc_.setProcessChannelMode(QProcess::SeparateChannels);
        proc_.start("/usr/bin/python3", args);
        if (!proc_.waitForStarted(5000)) {
            throw std::runtime_error("cannot start the pymodbus slave");
        }
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        QByteArray out;
        while (std::chrono::steady_clock::now() < deadline) {
            proc_.waitForReadyRead(100);
            out += proc_.readAllStandardOutput();
            int at = out.indexOf("READY ");
            if (at >= 0 && out.indexOf('\n', at) > at) {
                QByteArray what = out.mid(at + 6, out.indexOf('\n', at) - at - 6).trimmed();
                port_ = what.toInt();
                // The serial slave opens its port before it prints READY; give its
                // event loop a moment to start reading.
                if (transport == "serial") {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                return;
            }
            if (proc_.state() != QProcess::Running) {
                break;
            }
        }
        std::string err = proc_.readAllStandardError().toStdString();
        Stop();
        throw std::runtime_error("the pymodbus slave did not get ready: " + err);
    }
    ~SlaveProcess() { Stop(); }
    SlaveProcess(const SlaveProcess&) = delete;
    SlaveProcess& operator=(const SlaveProcess&) = delete;

    int Port() const { return port_; }
    void Stop() {
        if (proc_.state() != QProcess::NotRunning) {
            proc_.kill();
            proc_.waitForFinished(5000);
        }
    }

private:
    QProcess proc_;
    int port_ = 0;
};

}  // namespace orvane::test
