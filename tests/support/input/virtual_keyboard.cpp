#include "input/virtual_keyboard.h"

#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace kelvane {

namespace {

constexpr auto kReportInterval = std::chrono::milliseconds(2);

struct Stroke {
    unsigned code;
    bool shift;
};

// The US layout's keys for printable ASCII.
bool strokeFor(char c, Stroke& stroke) {
    static constexpr std::string_view kRow1 = "1234567890";
    static constexpr std::array<unsigned, 10> kRow1Keys{KEY_1, KEY_2, KEY_3, KEY_4, KEY_5,
                                                        KEY_6, KEY_7, KEY_8, KEY_9, KEY_0};
    static constexpr std::string_view kRow1Shifted = "!@#$%^&*()";
    static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz";
    static constexpr std::array<unsigned, 26> kLetterKeys{
        KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
        KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z};
    static constexpr std::string_view kPunctuation = " -=[]\\;',./`";
    static constexpr std::string_view kPunctuationShifted = " _+{}|:\"<>?~";
    static constexpr std::array<unsigned, 12> kPunctuationKeys{
        KEY_SPACE,     KEY_MINUS,      KEY_EQUAL, KEY_LEFTBRACE, KEY_RIGHTBRACE, KEY_BACKSLASH,
        KEY_SEMICOLON, KEY_APOSTROPHE, KEY_COMMA, KEY_DOT,       KEY_SLASH,      KEY_GRAVE};
    if (c == '\r') {
        stroke = {KEY_ENTER, false};
        return true;
    }
    if (const auto at = kRow1.find(c); at != std::string_view::npos) {
        stroke = {kRow1Keys[at], false};
        return true;
    }
    if (const auto at = kRow1Shifted.find(c); at != std::string_view::npos) {
        stroke = {kRow1Keys[at], true};
        return true;
    }
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    if (const auto at = kLetters.find(lower); at != std::string_view::npos) {
        stroke = {kLetterKeys[at], lower != c};
        return true;
    }
    if (const auto at = kPunctuation.find(c); at != std::string_view::npos) {
        stroke = {kPunctuationKeys[at], false};
        return true;
    }
    if (const auto at = kPunctuationShifted.find(c); at != std::string_view::npos && c != ' ') {
        stroke = {kPunctuationKeys[at], true};
        return true;
    }
    return false;
}

}  // namespace

std::unique_ptr<VirtualKeyboard> VirtualKeyboard::make(std::string& whyNot, Kind kind,
                                                       const std::string& name) {
    std::unique_ptr<VirtualKeyboard> made(new VirtualKeyboard());
    made->uinput_ = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
    if (made->uinput_ < 0) {
        whyNot = std::string("/dev/uinput: ") + std::strerror(errno) +
                 " (a virtual input device needs the uinput module and write access to it)";
        return nullptr;
    }
    made->description_ = libevdev_new();
    libevdev_set_name(made->description_, name.c_str());
    libevdev_set_id_bustype(made->description_, BUS_USB);
    libevdev_set_id_vendor(made->description_, 0x1234);
    libevdev_set_id_product(made->description_, 0x5678);
    if (kind == Kind::Keyboard) {
        for (unsigned code = KEY_ESC; code <= KEY_F12; ++code) {
            libevdev_enable_event_code(made->description_, EV_KEY, code, nullptr);
        }
        libevdev_enable_event_code(made->description_, EV_KEY, KEY_KPENTER, nullptr);
        libevdev_enable_event_code(made->description_, EV_KEY, KEY_RIGHTCTRL, nullptr);
        libevdev_enable_event_code(made->description_, EV_KEY, KEY_RIGHTALT, nullptr);
        libevdev_enable_event_code(made->description_, EV_MSC, MSC_SCAN, nullptr);
        for (const unsigned light : {0U + LED_NUML, 0U + LED_CAPSL, 0U + LED_SCROLLL}) {
            libevdev_enable_event_code(made->description_, EV_LED, light, nullptr);
        }
    } else {
        libevdev_enable_event_code(made->description_, EV_KEY, BTN_LEFT, nullptr);
        libevdev_enable_event_code(made->description_, EV_KEY, BTN_RIGHT, nullptr);
        libevdev_enable_event_code(made->description_, EV_REL, REL_X, nullptr);
        libevdev_enable_event_code(made->description_, EV_REL, REL_Y, nullptr);
    }
    if (const int error =
            -libevdev_uinput_create_from_device(made->description_, made->uinput_, &made->device_);
        error != 0) {
        whyNot = std::string("cannot make a virtual input device: ") + std::strerror(error);
        return nullptr;
    }
    const char* node = libevdev_uinput_get_devnode(made->device_);
    // The node comes with the device; udev may still be setting it up.
    for (int tries = 0; node == nullptr && tries < 100; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        node = libevdev_uinput_get_devnode(made->device_);
    }
    if (node == nullptr) {
        whyNot = "the virtual input device has no node in /dev/input";
        return nullptr;
    }
    made->devnode_ = node;
    return made;
}

VirtualKeyboard::~VirtualKeyboard() {
    unplug();
    libevdev_free(description_);
    if (uinput_ >= 0) ::close(uinput_);
}

void VirtualKeyboard::key(unsigned code, int value) {
    if (device_ == nullptr) return;
    libevdev_uinput_write_event(device_, EV_MSC, MSC_SCAN, static_cast<int>(0x70000 + code));
    libevdev_uinput_write_event(device_, EV_KEY, code, value);
    libevdev_uinput_write_event(device_, EV_SYN, SYN_REPORT, 0);
    // A USB keyboard sends one report per polling interval; all at once, a
    // scan of a few dozen keys would overrun the kernel's event buffer of
    // every reader (64 events) before a reader could be scheduled.
    std::this_thread::sleep_for(kReportInterval);
}

void VirtualKeyboard::type(std::string_view text) {
    for (const char c : text) {
        if (c == '\n') {
            key(KEY_LEFTCTRL, 1);
            key(KEY_J, 1);
            key(KEY_J, 0);
            key(KEY_LEFTCTRL, 0);
            continue;
        }
        Stroke stroke{};
        if (!strokeFor(c, stroke)) continue;
        if (stroke.shift) key(KEY_LEFTSHIFT, 1);
        key(stroke.code, 1);
        key(stroke.code, 0);
        if (stroke.shift) key(KEY_LEFTSHIFT, 0);
    }
}

void VirtualKeyboard::unplug() {
    if (device_ != nullptr) libevdev_uinput_destroy(device_);
    device_ = nullptr;
}

bool VirtualKeyboard::waitForLights(bool capsLock, bool numLock, int waitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    while (true) {
        // What the kernel wrote to the device so far (its lights among it).
        pollfd fd{uinput_, POLLIN, 0};
        while (::poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
            input_event event{};
            if (::read(uinput_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) break;
            if (event.type != EV_LED) continue;
            if (event.code == LED_CAPSL) capsLock_ = event.value != 0;
            if (event.code == LED_NUML) numLock_ = event.value != 0;
        }
        if (capsLock_ == capsLock && numLock_ == numLock) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        ::poll(&fd, 1, static_cast<int>(left.count()));
    }
}

EventReader::EventReader(const std::string& devnode)
    : fd_(::open(devnode.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) {}

EventReader::~EventReader() {
    if (fd_ >= 0) ::close(fd_);
}

int EventReader::keyEventsWithin(int waitMs) {
    int keys = 0;
    pollfd fd{fd_, POLLIN, 0};
    while (::poll(&fd, 1, waitMs) > 0 && (fd.revents & POLLIN) != 0) {
        std::array<input_event, 64> events{};
        const ssize_t n = ::read(fd_, events.data(), sizeof events);
        if (n <= 0) break;
        for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof(input_event); ++i) {
            if (events[i].type == EV_KEY) ++keys;
        }
    }
    return keys;
}

bool EventReader::setLights(bool capsLock, bool numLock) {
    const std::array<input_event, 3> events{{{{}, EV_LED, LED_CAPSL, capsLock ? 1 : 0},
                                             {{}, EV_LED, LED_NUML, numLock ? 1 : 0},
                                             {{}, EV_SYN, SYN_REPORT, 0}}};
    return fd_ >= 0 &&
           ::write(fd_, events.data(), sizeof events) == static_cast<ssize_t>(sizeof events);
}

bool EventReader::grab() { return fd_ >= 0 && ::ioctl(fd_, EVIOCGRAB, 1) == 0; }

}  // namespace kelvane
