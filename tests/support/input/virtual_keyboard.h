#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

struct libevdev;
struct libevdev_uinput;

namespace kelvane {

/// A real kernel input device made through /dev/uinput, as a HID barcode
/// scanner: a USB keyboard (or, for refusals, a mouse) whose event device
/// the program opens. Needs write access to /dev/uinput (root, or a
/// developer's udev rule); where there is none the tests skip.
class VirtualKeyboard {
  public:
    enum class Kind { Keyboard, Mouse };

    /// The device, or nullptr with the reason in `whyNot`.
    static std::unique_ptr<VirtualKeyboard> make(
        std::string& whyNot, Kind kind = Kind::Keyboard,
        const std::string& name = "Kelvane Test Barcode Scanner");
    ~VirtualKeyboard();
    VirtualKeyboard(const VirtualKeyboard&) = delete;
    VirtualKeyboard& operator=(const VirtualKeyboard&) = delete;

    /// /dev/input/eventN.
    const std::string& devnode() const { return devnode_; }

    /// Types printable ASCII, CR (Enter) and LF (Ctrl+J) as a scanner with a
    /// US layout does: Shift around the shifted characters.
    void type(std::string_view text);
    /// One key event and its report.
    void key(unsigned code, int value);
    /// Pulls the scanner out: the device goes away under its readers.
    void unplug();
    /// Until the keyboard's Caps Lock and Num Lock lights, as the kernel set
    /// them on the device, are `capsLock` and `numLock`; false after `waitMs`.
    bool waitForLights(bool capsLock, bool numLock, int waitMs = 5000);
    /// The lights as last set: Caps Lock, Num Lock.
    std::pair<bool, bool> lights() const { return {capsLock_, numLock_}; }

  private:
    VirtualKeyboard() = default;

    libevdev* description_ = nullptr;
    libevdev_uinput* device_ = nullptr;
    int uinput_ = -1;
    std::string devnode_;
    bool capsLock_ = false;
    bool numLock_ = false;
};

/// Reads an event device beside the program, as another program would.
class EventReader {
  public:
    explicit EventReader(const std::string& devnode);
    ~EventReader();
    EventReader(const EventReader&) = delete;
    EventReader& operator=(const EventReader&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    /// How many key events came within `waitMs` (counting until quiet).
    int keyEventsWithin(int waitMs);
    /// Grabs the device as another program would.
    bool grab();
    /// Sets the keyboard's Caps Lock and Num Lock lights, as the console does.
    bool setLights(bool capsLock, bool numLock);

  private:
    int fd_ = -1;
};

/// Tests on a virtual keyboard, skipped with the reason where none can be made.
class VirtualKeyboardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        keyboard_ = VirtualKeyboard::make(whyNot);
        if (!keyboard_) GTEST_SKIP() << whyNot;
    }

    std::unique_ptr<VirtualKeyboard> keyboard_;
};

}  // namespace kelvane
