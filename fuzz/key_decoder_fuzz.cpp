// Random terminal input through the keyboard's reading loop into the key
// decoder: every key that comes out is a well-formed Key, the loop neither
// spins nor waits without end, and the decoder gives back every byte it holds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "interfaces/key.h"
#include "platform/terminal/key_decoder.h"
#include "platform/terminal/key_reader.h"

namespace {

using kelvane::Key;
using kelvane::KeyDecoder;
using kelvane::SpecialKey;

void check(bool condition) {
    if (!condition) std::abort();
}

void checkKey(const Key& key) {
    switch (key.kind) {
        case Key::Kind::Character:
            check(key.special == SpecialKey::Other && key.number == 0);
            break;
        case Key::Kind::Unmappable:
            check(key.code == 0 && key.special == SpecialKey::Other && key.number == 0);
            break;
        case Key::Kind::Special:
            check(key.code == 0);
            switch (key.special) {
                case SpecialKey::Function:
                case SpecialKey::ShiftFunction:
                case SpecialKey::CtrlFunction:
                case SpecialKey::AltFunction:
                    check(key.number >= 1 && key.number <= 12);
                    break;
                case SpecialKey::AltDigit:
                    check(key.number <= 9);
                    break;
                case SpecialKey::AltLetter:
                    check(key.number >= 'A' && key.number <= 'Z');
                    break;
                default:
                    check(key.number == 0);
                    check(key.special <= SpecialKey::Other);
                    break;
            }
            break;
        default:
            check(false);
    }
}

/// The input of one run, as the keyboard meets it: the bytes arrive in reads
/// of `step` bytes, and the decoder's wait for the rest of a sequence runs out
/// between reads or not. The checks are the keyboard's promises: it never
/// turns round without reading or waiting, and it never waits without end.
class ScriptedInput : public kelvane::KeyInput {
  public:
    ScriptedInput(const KeyDecoder& decoder, std::string_view bytes, std::size_t step,
                  bool waitRunsOut)
        : decoder_(decoder), bytes_(bytes), step_(step), waitRunsOut_(waitRunsOut) {}

    Wake wait(int timeoutMs) override {
        // A readable input that is not read next is a loop at full speed.
        check(!readableUnread_);
        if (timeoutMs >= 0) {
            // The decoder waits for the rest of a sequence: it must have room for it.
            check(decoder_.room() > 0);
            if (bytes_.empty() || (waitRunsOut_ && !timedOut_)) {
                // A second wait that runs out with nothing read between is a
                // wait without end.
                check(!timedOut_);
                timedOut_ = true;
                return Wake::TimeUp;
            }
        }
        readableUnread_ = true;
        return Wake::Readable;
    }

    long read(char* into, std::size_t room) override {
        readableUnread_ = false;
        timedOut_ = false;
        const std::size_t count = std::min({step_, room, bytes_.size()});
        std::copy_n(bytes_.data(), count, into);
        bytes_.remove_prefix(count);
        return static_cast<long>(count);
    }

    void keyTaken() {
        readableUnread_ = false;
        timedOut_ = false;
    }

  private:
    const KeyDecoder& decoder_;
    std::string_view bytes_;
    std::size_t step_;
    bool waitRunsOut_;
    bool readableUnread_ = false;
    bool timedOut_ = false;
};

void run(KeyDecoder& decoder, std::string_view input) {
    // The decoder is set up once for each terminal type (reading terminfo is
    // slow); every run starts from an empty one.
    decoder.clear();
    check(!decoder.holdsBytes());
    // The first byte splits the input into reads, as a terminal's bytes arrive,
    // and says whether the wait for the rest of a sequence runs out between reads.
    const unsigned first = input.empty() ? 0U : static_cast<unsigned char>(input[0]);
    ScriptedInput keyboard(decoder, input, first % 17 + 1, (first & 0x80U) != 0);
    kelvane::KeyReader reader(decoder, keyboard);
    // Every key takes at least one byte; the end of the input is one more turn.
    for (std::size_t keys = 0; keys <= input.size(); ++keys) {
        const std::optional<Key> key = reader.next();
        if (!key) {
            check(!decoder.holdsBytes());
            return;
        }
        checkKey(*key);
        keyboard.keyTaken();
    }
    check(false);  // more keys than bytes
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static KeyDecoder xterm("xterm-256color", true);
    static KeyDecoder linuxConsole("linux", false);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    run(xterm, input);
    run(linuxConsole, input);
    return 0;
}
