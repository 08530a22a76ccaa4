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
// attribute the reader takes (type=, ieee1284_id=, an input device's name= and
// capabilities/key=) and D: the parent's driver.
UdevRecord recordOf(const std::string& entry) {
    UdevRecord record;
    std::istringstream lines(entry);
    std::string line;
    while (std::getline(lines, line)) {
        const auto start = line.find_first_not_of(' ');
        if (start == std::string::npos) continue;
        line.erase(0, start);
        const std::string tag = line.substr(0, 3);
        const std::string value = line.substr(3);
        if (tag == "P: ") {
            record.sysname = value.substr(value.rfind('/') + 1);
            record.hasParent = !value.starts_with("/devices/virtual/");
        } else if (tag == "N: ") {
            record.devname = "/dev/" + value;
        } else if (tag == "S: ") {
            record.devlinks.push_back("/dev/" + value);
        } else if (tag == "D: ") {
            record.driver = value;
        } else if (tag == "E: " || tag == "A: ") {
            const auto equals = value.find('=');
            const std::string key = value.substr(0, equals);
            const std::string text = value.substr(equals + 1);
            if (tag == "A: " && key == "type") record.uartType = text;
            if (tag == "A: " && key == "ieee1284_id") record.ieee1284Id = text;
            if (tag == "A: " && key == "name") record.inputName = text;
            if (tag == "A: " && key == "capabilities/key") record.inputKeys = text;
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

TEST(UdevRecord, EachPrinterSerialLineAndKeyboardIsOneLineAndNothingElseIsListed) {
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
        {"an event device whose keys nobody knows", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-6/1-6:1.0/input/input9/event9
            N: input/event9
            E: SUBSYSTEM=input)",
         std::nullopt},
        {"a USB keyboard scanner, by its keyboard's stable link", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-6/1-6:1.0/0003:0C2E:0B61.0001/input/input9/event9
            N: input/event9
            S: input/by-path/pci-0000:00:14.0-usb-0:6:1.0-event-kbd
            S: input/by-id/usb-Honeywell_Imaging___Mobility_1900_21013B4C5D-event-if01
            S: input/by-id/usb-Honeywell_Imaging___Mobility_1900_21013B4C5D-event-kbd
            E: SUBSYSTEM=input
            E: ID_INPUT=1
            E: ID_INPUT_KEY=1
            E: ID_INPUT_KEYBOARD=1
            E: ID_BUS=usb
            E: ID_SERIAL_SHORT=21013B4C5D
            A: name=Honeywell Imaging & Mobility 1900
            D: usbhid)",
         "/dev/input/by-id/usb-Honeywell_Imaging___Mobility_1900_21013B4C5D-event-kbd\tscanner\t"
         "Honeywell Imaging & Mobility 1900, USB keyboard, serial number 21013B4C5D, driver "
         "usbhid, /dev/input/event9, ACCESS"},
        {"a USB mouse", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-7/1-7:1.0/0003:046D:C077.0002/input/input10/event10
            N: input/event10
            S: input/by-id/usb-Logitech_USB_Optical_Mouse-event-mouse
            E: SUBSYSTEM=input
            E: ID_INPUT=1
            E: ID_INPUT_MOUSE=1
            E: ID_BUS=usb
            A: name=Logitech USB Optical Mouse
            D: usbhid)",
         std::nullopt},
        {"the input device itself, no event device", R"(
            P: /devices/pci0000:00/0000:00:14.0/usb1/1-6/1-6:1.0/0003:0C2E:0B61.0001/input/input9
            E: SUBSYSTEM=input
            E: ID_INPUT=1
            E: ID_INPUT_KEYBOARD=1)",
         std::nullopt},
        {"a PS/2 keyboard that udev has not looked at, by the keys sysfs lists", R"(
            P: /devices/platform/i8042/serio0/input/input1/event1
            N: input/event1
            E: SUBSYSTEM=input
            A: name=AT Translated Set 2 keyboard
            A: capabilities/key=402000000 3803078f800d001 feffffdfffefffff fffffffffffffffe
            D: atkbd)",
         "/dev/input/event1\tscanner\tAT Translated Set 2 keyboard, keyboard, driver atkbd, "
         "ACCESS"},
        {"a power button that udev has not looked at", R"(
            P: /devices/LNXSYSTM:00/LNXPWRBN:00/input/input0/event0
            N: input/event0
            E: SUBSYSTEM=input
            A: name=Power Button
            A: capabilities/key=10000000000000 0
            D: button)",
         std::nullopt},
    };
    for (const ListCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<FoundDevice> device = deviceFromUdev(recordOf(c.entry));
        ASSERT_EQ(device.has_value(), c.line.has_value());
        if (!device) continue;
        EXPECT_EQ(deviceLine(*device, "ACCESS"), *c.line);
        EXPECT_EQ(device->deviceFile, recordOf(c.entry).devname);
    }
}

TEST(UdevRecord, AKeyboardThatSaysItIsAScannerComesFirstAndIsOnlyRead) {
    const auto keyboard = [](const std::string& name, const std::string& model) {
        return recordOf(
            "P: /devices/pci0000:00/usb1/1-6/1-6:1.0/input/input9/event9\n"
            "N: input/event9\n"
            "E: SUBSYSTEM=input\nE: ID_INPUT=1\nE: ID_INPUT_KEYBOARD=1\n"
            "E: ID_MODEL=" +
            model + "\nA: name=" + name + "\n");
    };
    const struct {
        std::string name;
        std::string model;
        int rank;
    } cases[] = {
        {"Datalogic Gryphon GD4400 Barcode Reader", "Gryphon", -1},
        {"Symbol Technologies, Inc, 2008 Symbol Bar Code Scanner", "Symbol_Bar_Code_Scanner", -1},
        {"NETUM USB HID", "USB_BARCODE_SCANNER", -1},
        {"Dell KB216 Wired Keyboard", "Dell_KB216", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<FoundDevice> device = deviceFromUdev(keyboard(c.name, c.model));
        ASSERT_TRUE(device.has_value());
        EXPECT_EQ(device->rank, c.rank);
        EXPECT_TRUE(device->readOnly);
        EXPECT_EQ(device->role, DeviceRole::Scanner);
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
