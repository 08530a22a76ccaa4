/*
 * Checks how a udev record becomes one line of a device list, or is left out of it. recordOf()
 * turns a listing in the style of udevadm into a UdevRecord, deviceFromUdev() decides whether that
 * is a printer or serial line, and deviceLine() words the result with the access text put in by
 * the test. A separate table checks ieee1284Field(), which looks up a single field in a printer's
 * device ID string.
 */
#include "platform/discovery/udev_record.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace kelvane {
namespace {

// A device as `udevadm info` shows it: P: its path, N: its node, S: its
// links, E: its properties; and, as this system's sysfs has them, A: the
// attribute the reader takes (type=, ieee1284_id=) and D: the parent's driver.
UdevRecord recordOf(const std::string& entry) {
    // Fields whose tag does not occur in the entry keep the defaults of UdevRecord, which is how a
    // case expresses a missing link, driver or attribute.
    UdevRecord record;
    std::istringstream lines(entry);
    std::string line;
    while (std::getline(lines, line)) {
        const auto start = line.find_first_not_of(' ');
        // The raw strings open with a line break, so the first line of such an entry is empty and
        // is skipped here.
        if (start == std::string::npos) continue;
        line.erase(0, start);
        const std::string tag = line.substr(0, 3);
        // A line needs at least three characters after its indentation, because substr throws
        // std::out_of_range when the start lies past the end.
        const std::string value = line.substr(3);
        if (tag == "P: ") {
            // For "/devices/pnp0/00:03/tty/ttyS0" this leaves "ttyS0". Without a slash, npos + 1
            // wraps to 0 and the whole value is kept.
            record.sysname = value.substr(value.rfind('/') + 1);
            // A path such as /devices/virtual/tty/tty1 has no hardware above it, so the virtual
            // console is the case that arrives without a parent.
            record.hasParent = !value.starts_with("/devices/virtual/");
        } else if (tag == "N: ") {
            record.devname = "/dev/" + value;
        } else if (tag == "S: ") {
            record.devlinks.push_back("/dev/" + value);
        } else if (tag == "D: ") {
            record.driver = value;
        } else if (tag == "E: " || tag == "A: ") {
            // Only the first equals sign splits, so a value may contain more of them. A line
            // without one gives the same text as key and value.
            const auto equals = value.find('=');
            const std::string key = value.substr(0, equals);
            const std::string text = value.substr(equals + 1);
            if (tag == "A: " && key == "type") record.uartType = text;
            if (tag == "A: " && key == "ieee1284_id") record.ieee1284Id = text;
            if (tag == "E: ") record.properties.emplace(key, text);
            if (tag == "E: " && key == "SUBSYSTEM") record.subsystem = text;
        }
    }
    return record;
}

// An entry with the list line expected from it; nullopt means the device must not be listed.
struct ListCase {
    const char* what;
    std::string entry;
    std::optional<std::string> line;  ///< with the access words "ACCESS"
};

TEST(UdevRecord, EachPrinterAndSerialLineIsOneLineAndNothingElseIsListed) {
    // An expected line has three fields split by tabs: path, kind and description. The first case
    // gives the by-path link before the by-id one, yet by-id is expected; the plain node serves
    // when there is no link. Names from the hardware database or the device ID win over ID_VENDOR
    // and ID_MODEL, whose underscores turn into blanks, as in "Label Works LW 200". A tab inside a
    // device ID must appear as \x09, or it would look like a field separator.
    const ListCase cases[] = {
        {"a USB serial adapter, by its stable link", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0
            N: ttyUSB0
            S: serial/by-path/pci-0000:00:14.0-usb-0:2:1.0-port0
            S: serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0
            E: SUBSYSTEM=tty
            E: ID_VENDOR=FTDI
            E: ID_MODEL=FT232R_USB_UART
            E: ID_SERIAL_SHORT=A1B2C3D4
            E: ID_USB_DRIVER=ftdi_sio
            D: ftdi_sio)",
         "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3D4-if00-port0\tscanner\tFTDI FT232R "
         "USB UART, serial number A1B2C3D4, driver ftdi_sio, /dev/ttyUSB0, ACCESS"},
        {"a CDC-ACM scanner, named as the hardware database has it", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/tty/ttyACM0
            N: ttyACM0
            S: serial/by-id/usb-Honeywell_Imaging___Mobility_1900-if00
            E: SUBSYSTEM=tty
            E: ID_VENDOR=Honeywell_Imaging___Mobility
            E: ID_VENDOR_FROM_DATABASE=Honeywell Scanning and Mobility
            E: ID_MODEL=1900
            E: ID_USB_DRIVER=cdc_acm)",
         "/dev/serial/by-id/usb-Honeywell_Imaging___Mobility_1900-if00\tscanner\tHoneywell "
         "Scanning and Mobility 1900, driver cdc_acm, /dev/ttyACM0, ACCESS"},
        {"a serial line without a stable link", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-4/1-4:1.0/ttyUSB1/tty/ttyUSB1
            N: ttyUSB1
            E: SUBSYSTEM=tty
            D: pl2303)",
         "/dev/ttyUSB1\tscanner\tdriver pl2303, ACCESS"},
        {"an on-board port with a UART", R"(
            P: /devices/pnp0/00:03/tty/ttyS0
            N: ttyS0
            E: SUBSYSTEM=tty
            A: type=4
            D: serial)",
         "/dev/ttyS0\tscanner\tserial port with a UART, driver serial, ACCESS"},
        {"an on-board port without a UART", R"(
            P: /devices/platform/serial8250/tty/ttyS3
            N: ttyS3
            E: SUBSYSTEM=tty
            A: type=0
            D: serial8250)",
         std::nullopt},
        {"a virtual console", R"(
            P: /devices/virtual/tty/tty1
            N: tty1
            E: SUBSYSTEM=tty)",
         std::nullopt},
        {"a USB printer, by its IEEE 1284 device ID", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/usbmisc/lp0
            N: usb/lp0
            E: SUBSYSTEM=usbmisc
            E: ID_VENDOR=Zebra
            E: ID_MODEL=ZTC_GK420d
            E: ID_SERIAL_SHORT=28J123456789
            A: ieee1284_id=MFG:Zebra Technologies;CMD:ZPL;MDL:ZTC GK420d;CLS:PRINTER;
            D: usblp)",
         "/dev/usb/lp0\tprinter\tZebra Technologies ZTC GK420d, USB printer, serial number "
         "28J123456789, driver usblp, ACCESS"},
        {"a USB printer without a device ID", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/usbmisc/lp1
            N: usb/lp1
            E: SUBSYSTEM=usbmisc
            E: ID_VENDOR=Label_Works
            E: ID_MODEL=LW_200
            E: ID_USB_DRIVER=usblp)",
         "/dev/usb/lp1\tprinter\tLabel Works LW 200, USB printer, driver usblp, ACCESS"},
        {"a device ID's control bytes stay on the line",
         R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-5/1-5:1.0/usbmisc/lp2
            N: usb/lp2
            E: SUBSYSTEM=usbmisc
            A: ieee1284_id=MFG:Acme)"
         "\t\x1b"
         R"([2J;MDL:X;)",
         "/dev/usb/lp2\tprinter\tAcme\\x09\\x1B[2J X, USB printer, ACCESS"},
        {"a parallel port's printer", R"(
            P: /devices/pnp0/00:05/parport0/printer/lp0
            N: lp0
            E: SUBSYSTEM=printer)",
         "/dev/lp0\tprinter\tparallel port printer, ACCESS"},
        {"the USB device of a printer, no node of its own", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-1
            N: bus/usb/001/002
            E: SUBSYSTEM=usb)",
         std::nullopt},
        {"a keyboard scanner", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-6/1-6:1.0/input/input9/event9
            N: input/event9
            E: SUBSYSTEM=input)",
         std::nullopt},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FoundDevice> device = deviceFromUdev(recordOf(c.entry));
        // Equal presence is required before going on, since both optionals are dereferenced below.
        // A mismatch ends the whole test, so later cases do not run.
        ASSERT_EQ(device.has_value(), c.line.has_value());
        if (!device) continue;
        EXPECT_EQ(deviceLine(*device, "ACCESS"), *c.line);
        // The device file stays the kernel's node even where the line opens with the stable link:
        // /dev/ttyUSB0 in the first case.
        EXPECT_EQ(device->deviceFile, recordOf(c.entry).devname);
    }
}

// Fields have the form key:value and are split by semicolons, with the last semicolon optional.
TEST(UdevRecord, Ieee1284FieldsAreFoundByKeyInAnyCase) {
    struct FieldCase {
        const char* id;
        const char* key;
        std::optional<std::string> value;
    };
    // Blanks around a value are dropped, so ": Acme ;" gives "Acme", while the one inside "Label
    // 4" stays. An empty value counts as no field, and a key must match in full: MFGX does not
    // answer for MFG.
    const FieldCase cases[] = {
        {"MFG:Acme;MDL:Label 4;", "MDL", "Label 4"},
        {"manufacturer: Acme ;model:L4", "MANUFACTURER", "Acme"},
        {"MFG:Acme;MDL:L4", "mdl", "L4"},
        {"MFG:;MDL:L4;", "MFG", std::nullopt},
        {"CMD:ZPL,EPL;", "MFG", std::nullopt},
        {"MFGX:Acme;", "MFG", std::nullopt},
        {"", "MFG", std::nullopt},
        {"garbage without fields", "MFG", std::nullopt},
    };
    for (const FieldCase& c : cases) {
        EXPECT_EQ(ieee1284Field(c.id, c.key), c.value) << c.id << " " << c.key;
    }
}

}  // namespace
}  // namespace kelvane
