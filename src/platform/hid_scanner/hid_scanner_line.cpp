#include "platform/hid_scanner/hid_scanner_line.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "platform/hid_scanner/key_event_stream.h"
#include "platform/hid_scanner/key_translator.h"
#include "platform/system/open_failure_reason.h"

namespace kelvane {

namespace {

// libevdev writes its complaints to standard error by default, which is the
// operator's screen; the line's failures are reported by the program instead.
void silent(const libevdev*, libevdev_log_priority, void*, const char*, int, const char*,
            const char*, va_list) {}

// A keyboard that can type: some key of the main block of a PC keyboard
// (Esc to the keypad's dot). A mouse's buttons and a power button are not.
bool typesKeys(const libevdev* device) {
    if (libevdev_has_event_type(device, EV_KEY) == 0) return false;
    for (unsigned code = KEY_ESC; code <= KEY_KPDOT; ++code) {
        if (libevdev_has_event_code(device, EV_KEY, code) != 0) return true;
    }
    return false;
}

// The lights of Caps Lock, Num Lock and Scroll Lock, in the order of the lock arrays.
constexpr std::array<unsigned, 3> kLockLights{LED_CAPSL, LED_NUML, LED_SCROLLL};

libevdev_led_value lightValue(bool on) { return on ? LIBEVDEV_LED_ON : LIBEVDEV_LED_OFF; }

// Modifiers held while the line opens count for the first keys.
constexpr std::array<unsigned, 8> kModifiers{KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL,
                                             KEY_RIGHTCTRL, KEY_LEFTALT,    KEY_RIGHTALT,
                                             KEY_LEFTMETA,  KEY_RIGHTMETA};

}  // namespace

HidScannerLine::HidScannerLine(std::string path, SignalHub& signals, LayoutSource layout)
    : path_(std::move(path)), signals_(signals), layout_(std::move(layout)) {}

HidScannerLine::~HidScannerLine() { close(); }

SerialResult HidScannerLine::fail(std::string reason, int systemError) {
    close();
    return SerialResult{SerialCondition::Unavailable, std::move(reason), systemError};
}

SerialResult HidScannerLine::open(const LineSetup&, ReceiveSink& sink) {
    close();
    {
        const std::lock_guard lock(goneMutex_);
        goneReason_.clear();
    }
    // Reading is all a scanner needs; writing only sets its lock lights.
    fd_ = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    writable_ = fd_ >= 0;
    if (fd_ < 0 && (errno == EACCES || errno == EPERM)) {
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    if (fd_ < 0) {
        const int error = errno;
        return fail(openFailureReason(path_, error), error);
    }
    device_ = libevdev_new();
    if (device_ == nullptr) return fail(path_ + ": " + std::strerror(ENOMEM), ENOMEM);
    libevdev_set_device_log_function(device_, silent, LIBEVDEV_LOG_ERROR, nullptr);
    if (const int error = -libevdev_set_fd(device_, fd_); error != 0) {
        return fail(path_ + ": not an input event device: " + std::strerror(error), error);
    }
    if (!typesKeys(device_)) return fail(path_ + ": not a keyboard: the device has no keys");
    // Grabbed before anything is read: from here on its keys come only here.
    if (const int error = -libevdev_grab(device_, LIBEVDEV_GRAB); error != 0) {
        if (error == EBUSY) {
            return fail(path_ + ": in use by another program, which has grabbed its keys", error);
        }
        return fail(path_ + ": cannot take its keys for this program: " + std::strerror(error),
                    error);
    }
    grabbed_ = true;

    std::string failure;
    const std::optional<KeyboardLayout> layout =
        scannerLayout(layout_.setting, layout_.keyboardFile, failure);
    if (layout) translator_ = KeyTranslator::make(*layout, failure);
    if (!translator_) return fail(path_ + ": " + failure);
    for (const unsigned code : kModifiers) {
        if (libevdev_get_event_value(device_, EV_KEY, code) != 0) translator_->keyState(code, true);
    }
    if (writable_ && libevdev_has_event_type(device_, EV_LED) != 0) {
        std::array<bool, 3> found{};
        for (std::size_t i = 0; i < kLockLights.size(); ++i) {
            found[i] = libevdev_get_event_value(device_, EV_LED, kLockLights[i]) != 0;
        }
        foundLocks_ = found;
        showLocks(translatorLocks());
    }

    // What the device had queued before the open is not delivered.
    input_event event{};
    int status = 0;
    while ((status = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &event)) >= 0) {
        if (status == LIBEVDEV_READ_STATUS_SYNC) {
            while (libevdev_next_event(device_, LIBEVDEV_READ_FLAG_SYNC, &event) ==
                   LIBEVDEV_READ_STATUS_SYNC) {
            }
        }
    }
    if (status != -EAGAIN) {
        return fail(path_ + ": " + std::strerror(-status), -status);
    }

    try {
        wakeFd_ = signals_.subscribe();
        // The signals stay with the main thread's waits; the receiver hears
        // of them through its wake pipe.
        receiver_.emplace("the receiver", [this, wakeFd = wakeFd_, &sink](int stopFd) {
            receive(stopFd, wakeFd, sink);
        });
    } catch (const std::runtime_error& e) {
        return fail(path_ + ": " + e.what());
    }
    return SerialResult{};
}

void HidScannerLine::receive(int stopFd, int wakeFd, ReceiveSink& sink) {
    std::array<pollfd, 3> fds{{{fd_, POLLIN, 0}, {stopFd, POLLIN, 0}, {wakeFd, POLLIN, 0}}};
    while (true) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            gone(errno, sink);
            return;
        }
        if (fds[1].revents != 0) return;
        if ((fds[2].revents & POLLIN) != 0) {
            SignalHub::drain(wakeFd);
            sink.wake();
        }
        // An unplugged device reports POLLHUP or POLLERR; the read says ENODEV.
        if (fds[0].revents != 0 && !readEvents(sink)) return;
    }
}

bool HidScannerLine::readEvents(ReceiveSink& sink) {
    KeyEventStream stream(*translator_);
    input_event event{};
    while (true) {
        int status = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_NORMAL, &event);
        if (status == LIBEVDEV_READ_STATUS_SUCCESS) {
            stream.event(event, sink);
            continue;
        }
        if (status == LIBEVDEV_READ_STATUS_SYNC) {
            // SYN_DROPPED, then the device's state as it is now.
            stream.event(event, sink);
            while ((status = libevdev_next_event(device_, LIBEVDEV_READ_FLAG_SYNC, &event)) ==
                   LIBEVDEV_READ_STATUS_SYNC) {
                stream.resyncEvent(event);
            }
            if (status == -EAGAIN) continue;
        }
        if (status == -EAGAIN || status == -EINTR) {
            if (foundLocks_ && translatorLocks() != shownLocks_) showLocks(translatorLocks());
            return true;
        }
        gone(-status, sink);
        return false;
    }
}

std::array<bool, 3> HidScannerLine::translatorLocks() const {
    const KeyTranslator::Locks locks = translator_->locks();
    return {locks.capsLock, locks.numLock, locks.scrollLock};
}

void HidScannerLine::showLocks(const std::array<bool, 3>& locks) {
    // A light that cannot be set changes nothing of what the scanner sends.
    for (std::size_t i = 0; i < kLockLights.size(); ++i) {
        if (libevdev_has_event_code(device_, EV_LED, kLockLights[i]) != 0) {
            libevdev_kernel_set_led_value(device_, kLockLights[i], lightValue(locks[i]));
        }
    }
    shownLocks_ = locks;
}

void HidScannerLine::gone(int error, ReceiveSink& sink) {
    {
        const std::lock_guard lock(goneMutex_);
        goneReason_ = path_ + ": " + std::strerror(error);
    }
    sink.lineGone();
}

std::string HidScannerLine::goneReason() const {
    const std::lock_guard lock(goneMutex_);
    return goneReason_;
}

void HidScannerLine::close() {
    receiver_.reset();
    if (wakeFd_ >= 0) signals_.unsubscribe(wakeFd_);
    wakeFd_ = -1;
    translator_.reset();
    if (foundLocks_) {
        showLocks(*foundLocks_);
        foundLocks_.reset();
    }
    if (grabbed_) {
        libevdev_grab(device_, LIBEVDEV_UNGRAB);
        grabbed_ = false;
    }
    libevdev_free(device_);
    device_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace kelvane
