// The window's event loop while automatic reading runs every 0.01 s against a fast loopback
// slave (libmodbus): the delay of a 0-ms timer posted every 20 ms, the number of reads done,
// and the process's CPU time. Offscreen platform unless QT_QPA_PLATFORM says otherwise.
#include "app/main_controller.h"
#include "app/main_window.h"
#include "ui_main_window.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <modbus.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// With sin_port left at zero, bind makes the kernel pick a free port and getsockname reads it
// back. The socket is closed before returning, so just the number goes on, to the slave's listener
// and the window's settings.
int FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    int port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

// Sums user and system time over all threads of the process, so in main the slave thread is
// counted along with the window.
double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication, which chooses its platform plugin while it is constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // Text or 0 as the argument gives 0 from atoi and is raised to 1, so the divisions by seconds
    // below never meet a zero.
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int port = FreePort();
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::thread server([&] {
        modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
        modbus_mapping_t* map = modbus_mapping_new(0, 0, 200, 0);
        int listener = modbus_tcp_listen(ctx, 2);
        int s = modbus_tcp_accept(ctx, &listener);
        // A receive that waits 0.2 s without a query fails with ETIMEDOUT, which brings the loop
        // back to its check of stop.
        modbus_set_indication_timeout(ctx, 0, 200000);
        uint8_t q[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stop && s >= 0) {
            int rc = modbus_receive(ctx, q);
            if (rc > 0) {
                modbus_reply(ctx, q, rc, map);
                ++served;
            } else if (rc == -1 && errno != ETIMEDOUT) {
                // Errors other than the timeout, such as the window closing its connection, end
                // the service.
                break;
            }
        }
        ::close(s);
        ::close(listener);
        modbus_mapping_free(map);
        modbus_free(ctx);
    });

    QTemporaryDir dir;
    std::filesystem::path exe = std::filesystem::path(dir.path().toStdString()) / "orvane";
    // The temporary stream is closed at the end of this statement, so the settings are on disk
    // before the controller is built.
    std::ofstream(exe.string() + ".ini")
        << "[TCP]\nIP=127.0.0.1\nPort=" << port
        << "\nBoundIP=127.0.0.1\n[System]\nMd_type=0\nFunction=2\nAddressLen=120\n"
           "AutoReadInterval=0.01\nAutoSave=0\n";
    orvane::TMainForm form;
    orvane::TMainController ctl(form, exe);
    form.show();
    form.ui().Bt_Open->click();
    QElapsedTimer wait;
    wait.start();
    // The connection is made while events are processed on this thread, so the wait has to pump
    // them rather than sleep.
    while (!form.ui().Bt_Close->isEnabled() && wait.elapsed() < 3000) {
        app.processEvents(QEventLoop::AllEvents, 5);
    }
    form.ui().Rb_AutoRead->click();

    std::vector<double> delays;
    QElapsedTimer clock;
    clock.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        qint64 posted = clock.nsecsElapsed();
        // The 0-ms timer fires once the loop is free again, so a handler that holds the loop for 8
        // ms shows up as about 8 ms of delay. posted is captured by value because the outer lambda
        // has returned by then.
        QTimer::singleShot(
            0, [&, posted] { delays.push_back((clock.nsecsElapsed() - posted) / 1e6); });
    });
    probe.start(20);
    const double cpu0 = CpuSeconds();
    QTimer::singleShot(seconds * 1000, &app, &QApplication::quit);
    app.exec();
    const double cpu = CpuSeconds() - cpu0;
    form.ui().Rb_ManualRead->click();
    // Set before the join, since the server thread looks at it between receives.
    stop = true;
    form.close();
    server.join();

    std::sort(delays.begin(), delays.end());
    // Needs the sorted delays and rounds the index down: with 250 samples, p 0.99 gives 246.51, so
    // element 246.
    auto pct = [&](double p) {
        return delays.empty() ? 0.0 : delays[static_cast<std::size_t>(p * (delays.size() - 1))];
    };
    std::printf("automatic reading every 0.01 s of 120 holding registers for %d s\n", seconds);
    std::printf("  reads answered: %d (%.0f per second)\n", served.load(),
                served.load() / double(seconds));
    std::printf("  0-ms timer delay: median %.2f ms, p99 %.2f ms, max %.2f ms (n=%zu)\n", pct(0.5),
                pct(0.99), delays.empty() ? 0.0 : delays.back(), delays.size());
    std::printf("  CPU time: %.2f s in %d s (%.0f%% of one core)\n", cpu, seconds,
                100 * cpu / seconds);
    return 0;
}
