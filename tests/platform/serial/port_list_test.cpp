/*
 * Builds a throwaway copy of the sys, dev and lock trees under /tmp and points list_serial_ports
 * at it through PortRoots, so the result does not depend on the machine's own ports. SetUp lays
 * out the devices, the tests add lock files or swap a root, and TearDown removes the tree. The
 * expectations cover which entries count as ports, their order, driver, stable names and holder,
 * and the text that format_port_list makes of them.
 */
#include "platform/serial/port_list.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace vox {
namespace {

namespace fs = std::filesystem;

// A small copy of what the kernel and udev show: a USB adapter, a modem-class device, an
// on-board UART behind the newer kernels' port layer, one reserved with no chip behind it,
// a virtual terminal and the console.
class PortListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/vox-ports-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root = tmpl;
    roots.sys = root + "/sys";
    roots.dev = root + "/dev";
    roots.lock_dirs = {root + "/lock"};
    fs::create_directories(root + "/lock");
    fs::create_directories(roots.dev);
    const std::string usb = "devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0";
    device("ttyUSB0", usb, "bus/usb-serial/drivers/ftdi_sio");
    device("ttyACM0", "devices/pci0000:00/usb1/1-2/1-2:1.0", "bus/usb/drivers/cdc_acm");
    device("ttyS0", "devices/platform/serial8250/serial8250:0/serial8250:0.0", "bus/serial-base/drivers/port");
    // ttyS0's own driver link ends in port and its parent's in ctrl; the expected name,
    // serial8250, is found only one level further up.
    link("devices/platform/serial8250/serial8250:0/driver", "bus/serial-base/drivers/ctrl");
    link("devices/platform/serial8250/driver", "bus/platform/drivers/serial8250");
    // The type files are what tells ttyS0 from ttyS1, which is otherwise built alike: with 4 the
    // port is listed, with 0 it is left out.
    write("class/tty/ttyS0/type", "4\n");
    device("ttyS1", "devices/platform/serial8250/serial8250:0/serial8250:0.1", "bus/serial-base/drivers/port");
    write("class/tty/ttyS1/type", "0\n");  // reserved, no UART found
    fs::create_directories(roots.sys + "/class/tty/tty1");  // a virtual terminal: no device
    fs::create_directories(roots.sys + "/class/tty/console");
    // The entries that must not be listed get a dev node too, so a missing node cannot be the
    // reason they are absent.
    for (const char* n : {"ttyUSB0", "ttyACM0", "ttyS0", "ttyS1", "tty1", "console"}) touch_dev(n);
    fs::create_directories(roots.dev + "/serial/by-id");
    // The relative target is resolved from the link's own directory: two levels up from
    // serial/by-id is the dev root.
    fs::create_directory_symlink("../../ttyUSB0", roots.dev + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0");
    fs::create_directories(roots.dev + "/serial/by-path");
    fs::create_directory_symlink("../../ttyUSB0", roots.dev + "/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0");
  }
  void TearDown() override { fs::remove_all(root); }

  void write(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(roots.sys + "/" + rel).parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the next step.
    std::ofstream(roots.sys + "/" + rel) << text;
  }
  // A symlink below sys at rel pointing at sys/target.
  void link(const std::string& rel, const std::string& target) {
    fs::create_directories(roots.sys + "/" + target);
    fs::create_directories(fs::path(roots.sys + "/" + rel).parent_path());
    fs::create_directory_symlink(roots.sys + "/" + target, roots.sys + "/" + rel);
  }
  // Chains two links, from the class entry through device to dev_dir, and from there through
  // driver to the driver directory, whose last part is the driver's name.
  void device(const std::string& name, const std::string& dev_dir, const std::string& driver) {
    fs::create_directories(roots.sys + "/" + dev_dir);
    fs::create_directories(roots.sys + "/class/tty/" + name);
    link("class/tty/" + name + "/device", dev_dir);
    link(dev_dir + "/driver", driver);
  }
  void touch_dev(const std::string& name) { std::ofstream(roots.dev + "/" + name) << ""; }

  std::string root;
  PortRoots roots;
};

TEST_F(PortListTest, ListsHardwarePortsWithDriversStableNamesAndHolders) {
  std::ofstream(root + "/lock/LCK..ttyACM0") << std::to_string(::getpid()) << "\n";
  std::ofstream(root + "/lock/LCK..ttyUSB0") << "4194999999\n";  // stale: nobody runs as that
  const auto ports = list_serial_ports(roots);
  ASSERT_EQ(ports.size(), 3u);
  // Sorted by path, not by creation: SetUp makes ttyUSB0 first, yet it comes last.
  EXPECT_EQ(ports[0].path, roots.dev + "/ttyACM0");
  EXPECT_EQ(ports[0].driver, "cdc_acm");
  EXPECT_EQ(ports[0].held_by, ::getpid());
  EXPECT_EQ(ports[1].path, roots.dev + "/ttyS0");
  EXPECT_EQ(ports[1].driver, "serial8250") << "named after the chip's driver, not the port layer";
  EXPECT_EQ(ports[2].path, roots.dev + "/ttyUSB0");
  EXPECT_EQ(ports[2].driver, "ftdi_sio");
  EXPECT_FALSE(ports[2].held_by) << "a stale lock holds nothing";
  ASSERT_EQ(ports[2].names.size(), 2u);

  const std::string d = roots.dev;
  // The path column is as wide as the longest path: ttyS0 is two characters shorter than ttyACM0,
  // so four blanks follow it instead of two.
  EXPECT_EQ(format_port_list(ports),
            d + "/ttyACM0  cdc_acm  in use by process " + std::to_string(::getpid()) + "\n" +
            d + "/ttyS0    serial8250\n" +
            d + "/ttyUSB0  ftdi_sio\n" +
            "    " + d + "/serial/by-id/usb-FTDI_FT232R_A1-if00-port0\n" +
            "    " + d + "/serial/by-path/pci-0000:00:14.0-usb-0:1:1.0-port0\n");
}

TEST_F(PortListTest, NothingFoundSaysSo) {
  PortRoots none = roots;
  none.sys = root + "/no-such-sys";
  EXPECT_TRUE(list_serial_ports(none).empty());
  EXPECT_EQ(format_port_list({}), "No serial ports found.\n");
}

}  // namespace
}  // namespace vox
