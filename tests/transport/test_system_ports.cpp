// The serial ports the system lists, on a made-up /sys/class/tty and /dev: which terminals
// count as ports (those of a device, a UART of the 8250 kind only with a known type, the
// virtual rfcomm, tnt and ttyGS ones), and that a name without its node under /dev does not.
// The real machine's list is checked against Qt's own (QSerialPortInfo) in the link dialog's
// tests.
#include "transport/serial_posix.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using orvane::serial::SystemPorts;

namespace {

struct FakeSystem {
    fs::path root;
    FakeSystem() {
        char tmpl[] = "/tmp/orvane-ports-XXXXXX";
        root = ::mkdtemp(tmpl) != nullptr ? fs::path(tmpl) : fs::path();
        fs::create_directories(root / "class/tty");
        fs::create_directories(root / "dev");
        fs::create_directories(root / "drivers");
    }
    ~FakeSystem() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // A terminal; `device` a folder under devices (empty: none), `driver` its driver's name
    // (empty: none) on the device or, with `driverAbove`, on the device above it.
    void Terminal(const std::string& name, const std::string& device, const std::string& driver,
                  bool driverAbove = false, bool node = true) {
        const fs::path tty = root / "class/tty" / name;
        fs::create_directories(tty);
        if (!device.empty()) {
            const fs::path dev = root / "devices" / device;
            fs::create_directories(dev);
            if (!driver.empty()) {
                fs::create_directories(root / "drivers" / driver);
                const fs::path at = driverAbove ? dev.parent_path() : dev;
                std::error_code ec;
                fs::create_directory_symlink(root / "drivers" / driver, at / "driver", ec);
            }
            fs::create_directory_symlink(dev, tty / "device");
        }
        if (node) {
            // A character device the test may open: /dev/null (no serial port behind it).
            fs::create_symlink("/dev/null", root / "dev" / name);
        }
    }
    std::vector<std::string> Ports() const {
        auto v = SystemPorts((root / "class/tty").string(), (root / "dev").string());
        std::sort(v.begin(), v.end());
        return v;
    }
};

TEST(SystemPorts, TerminalsOfDevicesAndTheVirtualOnes) {
    FakeSystem sys;
    ASSERT_FALSE(sys.root.empty());
    sys.Terminal("ttyUSB0", "pci0/usb1/1-1:1.0/ttyUSB0", "ftdi_sio");
    sys.Terminal("ttyACM0", "pci0/usb1/1-2:1.0", "cdc_acm", /*driverAbove=*/false);
    sys.Terminal("ttyS0", "pnp0/00:00/00:00:0/00:00:0.0", "port"); // newer kernels' serial base
    sys.Terminal("ttyAMA0", "platform/uart/tty", "uart-pl011", /*driverAbove=*/true);
    sys.Terminal("ttyXR0", "platform/xr", ""); // a device without a driver anywhere
    // 8250-kind UARTs: /dev/null answers no TIOCGSERIAL, as a ttyS without a UART does.
    sys.Terminal("ttyS1", "platform/serial8250/port1", "serial8250", /*driverAbove=*/true);
    sys.Terminal("ttyS2", "platform/serial8250b", "serial8250");
    // Without a device: only the virtual kinds.
    sys.Terminal("rfcomm0", "", "");
    sys.Terminal("tnt0", "", "");
    sys.Terminal("ttyGS0", "", "");
    sys.Terminal("tty1", "", "");
    sys.Terminal("ptmx", "", "");
    sys.Terminal("console", "", "");
    // A port whose node is missing from /dev.
    sys.Terminal("ttyUSB1", "pci0/usb1/1-3:1.0/ttyUSB1", "ftdi_sio", false, /*node=*/false);

    EXPECT_EQ(sys.Ports(), (std::vector<std::string>{"rfcomm0", "tnt0", "ttyACM0", "ttyAMA0",
                                                     "ttyGS0", "ttyS0", "ttyUSB0", "ttyXR0"}));
}

TEST(SystemPorts, MissingFoldersGiveNoPorts) {
    EXPECT_TRUE(SystemPorts("/nonexistent/class/tty", "/nonexistent/dev").empty());
    FakeSystem sys;
    EXPECT_TRUE(sys.Ports().empty());
}

} // namespace
