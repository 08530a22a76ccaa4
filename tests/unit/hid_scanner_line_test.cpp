// The HID scanner's line on a real kernel input device: a virtual USB keyboard
// made through /dev/uinput, opened, grabbed and read as the program does.
// Where /dev/uinput cannot be opened (a developer who is not root, a kernel
// without the uinput module) these tests skip and say why.

#include "platform/hid_scanner/hid_scanner_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <string>

#include "devices/before_wait.h"
#include "devices/program_end_requests.h"
#include "devices/receive_queue.h"
#include "devices/scanner_port.h"
#include "input/virtual_keyboard.h"
#include "interfaces/serial_line.h"
#include "platform/hid_scanner/input_device_node.h"
#include "platform/serial/serial_factory.h"
#include "platform/system/signal_hub.h"

namespace kelvane {
namespace {

constexpr auto kBound = std::chrono::seconds(10);
constexpr const char* kSettings = "COM1:2400, N, 8, 1, RS, CS, DS, CD";

class NoWait : public BeforeWait {
  public:
    void beforeWait() override {}
};

/// A US layout whatever the machine's /etc/default/keyboard says.
LayoutSource usLayout() { return LayoutSource{std::string("us"), "/nonexistent/keyboard"}; }

/// What a bounded read of one field gave: the field, or the fatal error.
struct ReadOutcome {
    std::string field;
    int error = 0;
    std::string reason;
};

ReadOutcome readField(ScannerPort& port, VirtualKeyboard& keyboard) {
    auto reader = std::async(std::launch::async, [&port] {
        try {
            return ReadOutcome{port.readScannerField(1), 0, ""};
        } catch (const FatalError& error) {
            return ReadOutcome{"", error.number, error.reason};
        }
    });
    if (reader.wait_for(kBound) != std::future_status::ready) {
        keyboard.unplug();  // ends the read
        reader.wait();
        ADD_FAILURE() << "no field within the bound";
        return {};
    }
    return reader.get();
}

class HidScannerLineTest : public VirtualKeyboardTest {
  protected:
    SignalHub signals_;
    NoWait noWait_;
};

TEST_F(HidScannerLineTest, ScansArriveAsFieldsThroughTheReceiveQueue) {
    HidScannerLine line(keyboard_->devnode(), signals_, usLayout());
    ScannerPort port(line, signals_, noWait_);
    port.openScanner(kSettings, 1);
    keyboard_->type("\"Q,1\"\rAB,cd\r\nX Y  \r");
    for (const std::string expected : {"Q,1", "AB", "cd", "X Y"}) {
        EXPECT_EQ(readField(port, *keyboard_).field, expected);
    }
    port.closeScanner(1);
}

TEST_F(HidScannerLineTest, TheGrabKeepsTheKeysFromEveryOtherReaderUntilTheClose) {
    EventReader other(keyboard_->devnode());
    ASSERT_TRUE(other.isOpen());
    HidScannerLine line(keyboard_->devnode(), signals_, usLayout());
    ScannerPort port(line, signals_, noWait_);
    port.openScanner(kSettings, 1);
    keyboard_->type("AB\r");
    EXPECT_EQ(readField(port, *keyboard_).field, "AB");
    EXPECT_EQ(other.keyEventsWithin(200), 0) << "a key of the scan reached another reader";
    port.closeScanner(1);
    keyboard_->type("C");
    EXPECT_GT(other.keyEventsWithin(2000), 0) << "the device stayed grabbed after the close";
}

TEST_F(HidScannerLineTest, WhatTheScannerTypedBeforeTheOpenIsNotDelivered) {
    HidScannerLine line(keyboard_->devnode(), signals_, usLayout());
    ScannerPort port(line, signals_, noWait_);
    port.openScanner(kSettings, 1);
    port.closeScanner(1);
    keyboard_->type("OLD\r");
    port.openScanner(kSettings, 1);
    keyboard_->type("NEW\r");
    EXPECT_EQ(readField(port, *keyboard_).field, "NEW");
}

TEST_F(HidScannerLineTest, ItsLightsShowTheProgramsLocksWhileOpen) {
    // As the console left them: Caps Lock on, Num Lock off.
    {
        EventReader console(keyboard_->devnode());
        ASSERT_TRUE(console.setLights(true, false));
    }
    ASSERT_TRUE(keyboard_->waitForLights(true, false));
    HidScannerLine line(keyboard_->devnode(), signals_, usLayout());
    ScannerPort port(line, signals_, noWait_);
    port.openScanner(kSettings, 1);
    EXPECT_TRUE(keyboard_->waitForLights(false, true)) << "the lights show the console's locks";
    keyboard_->key(KEY_CAPSLOCK, 1);
    keyboard_->key(KEY_CAPSLOCK, 0);
    keyboard_->type("a\r");
    EXPECT_EQ(readField(port, *keyboard_).field, "A");
    EXPECT_TRUE(keyboard_->waitForLights(true, true)) << "Caps Lock's light stayed off";
    // At the close the lights found are put back; where a console uses the
    // keyboard, the kernel's console keyboard then sets its own as the grab ends.
    port.closeScanner(1);
}

TEST_F(HidScannerLineTest, UnpluggedWhileOpenEndsTheReadWithDeviceIoErrorInTheDevicesWords) {
    HidScannerLine line(keyboard_->devnode(), signals_, usLayout());
    ScannerPort port(line, signals_, noWait_);
    port.openScanner(kSettings, 1);
    const std::string node = keyboard_->devnode();
    keyboard_->unplug();
    const ReadOutcome outcome = readField(port, *keyboard_);
    EXPECT_EQ(outcome.error, 57);
    EXPECT_NE(outcome.reason.find(node + ": No such device"), std::string::npos) << outcome.reason;
}

TEST_F(HidScannerLineTest, ADeviceGrabbedByAnotherProgramIsRefused) {
    EventReader other(keyboard_->devnode());
    ASSERT_TRUE(other.grab());
    HidScannerLine line(keyboard_->devnode(), signals_, usLayout());
    ReceiveQueue queue;
    const SerialResult result = line.open(LineSetup{}, queue);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.reason,
              keyboard_->devnode() + ": in use by another program, which has grabbed its keys");
}

TEST_F(HidScannerLineTest, ALayoutThatXkbDataLacksIsRefusedAtTheOpen) {
    HidScannerLine line(keyboard_->devnode(), signals_,
                        LayoutSource{std::string("no-such-layout"), "/nonexistent/keyboard"});
    ReceiveQueue queue;
    const SerialResult result = line.open(LineSetup{}, queue);
    EXPECT_FALSE(result.ok());
    EXPECT_NE(result.reason.find("'no-such-layout'"), std::string::npos) << result.reason;
    // Refused, it gave the device back: another program may grab it.
    EventReader other(keyboard_->devnode());
    EXPECT_TRUE(other.grab());
}

TEST_F(HidScannerLineTest, TheFactoryTellsTheEventDeviceByTheDeviceItself) {
    EXPECT_TRUE(isInputDeviceNode(keyboard_->devnode()));
    // A link to it, as /dev/input/by-id/ has, is the same device.
    const std::string link = "/tmp/kelvane-scanner-link-" + std::to_string(::getpid());
    ASSERT_EQ(::symlink(keyboard_->devnode().c_str(), link.c_str()), 0);
    EXPECT_TRUE(isInputDeviceNode(link));
    ::setenv("KELVANE_SCANNER_LAYOUT", "us", 1);
    const auto line = makeSerialLine(link, signals_);
    NoWait noWait;
    ScannerPort port(*line, signals_, noWait);
    port.openScanner(kSettings, 1);
    keyboard_->type("12\r");
    EXPECT_EQ(readField(port, *keyboard_).field, "12");
    port.closeScanner(1);
    ::unsetenv("KELVANE_SCANNER_LAYOUT");
    ::unlink(link.c_str());
}

TEST(HidScannerRefusals, AMouseIsNoKeyboard) {
    std::string whyNot;
    const auto mouse = VirtualKeyboard::make(whyNot, VirtualKeyboard::Kind::Mouse, "Test Mouse");
    if (!mouse) GTEST_SKIP() << whyNot;
    SignalHub signals;
    HidScannerLine line(mouse->devnode(), signals, usLayout());
    ReceiveQueue queue;
    const SerialResult result = line.open(LineSetup{}, queue);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.reason, mouse->devnode() + ": not a keyboard: the device has no keys");
}

TEST(HidScannerRefusals, ACharacterDeviceOfAnotherKindIsNoInputDevice) {
    EXPECT_FALSE(isInputDeviceNode("/dev/null"));
    EXPECT_FALSE(isInputDeviceNode("/nonexistent/event0"));
    EXPECT_FALSE(isInputDeviceNode("/tmp"));
    // Opened as a scanner's event device all the same, it says what it is not.
    SignalHub signals;
    HidScannerLine line("/dev/null", signals, usLayout());
    ReceiveQueue queue;
    const SerialResult result = line.open(LineSetup{}, queue);
    EXPECT_FALSE(result.ok());
    EXPECT_EQ(result.reason.rfind("/dev/null: not an input event device: ", 0), 0) << result.reason;
}

}  // namespace
}  // namespace kelvane
