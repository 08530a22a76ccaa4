#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "interfaces/keyboard.h"
#include "platform/system/signal_hub.h"

namespace kelvane {

/// Standard input that is not a terminal (a file, a pipe): each byte is the key
/// with that character code. Read in blocks, handed out one byte at a time.
class ByteKeyboard : public Keyboard {
  public:
    ByteKeyboard(int inputFd, SignalHub& signals);

    bool redirected() const override { return true; }
    bool keyWaiting() override;
    std::optional<Key> readKey() override;
    /// Drops what a pipe or device holds now, read or not. The bytes of a file
    /// are not typed ahead: they stay for the next read.
    void discardTypeAhead() override;

  private:
    bool readable(int timeoutMs);
    /// Reads the next block; false at the end of input.
    bool refill();

    int fd_;
    SignalHub& signals_;
    bool seekable_;
    bool ended_ = false;
    std::array<std::uint8_t, 4096> buffer_{};
    std::size_t next_ = 0;
    std::size_t end_ = 0;
};

}  // namespace kelvane
