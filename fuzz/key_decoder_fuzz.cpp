// Random terminal input into the key decoder: every key that comes out is a
// well-formed Key, and the decoder never holds bytes it cannot give back.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/key.h"
#include "platform/key_decoder.h"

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

/// Takes every key; a held prefix is forced as the keyboard does after its wait.
void takeAll(KeyDecoder& decoder, bool force) {
    for (int guard = 0; guard < 100000; ++guard) {
        KeyDecoder::Result result = decoder.next();
        if (result.status == KeyDecoder::Status::NeedMore) {
            if (!force) return;
            result = decoder.nextForced();
        }
        if (result.status != KeyDecoder::Status::Key) return;
        checkKey(result.key);
    }
    check(false);  // keys without end from finite input
}

void run(const char* term, bool utf8, std::string_view input) {
    KeyDecoder decoder(term, utf8);
    // The first byte splits the input into reads, as a terminal's bytes arrive,
    // and says whether the wait for the rest of a sequence runs out between reads.
    const unsigned first = input.empty() ? 0U : static_cast<unsigned char>(input[0]);
    const std::size_t step = first % 17 + 1;
    const bool waitRunsOut = (first & 0x80U) != 0;
    while (!input.empty()) {
        const std::size_t room = decoder.room();
        check(room > 0);
        const std::size_t take = std::min({step, room, input.size()});
        decoder.push(input.substr(0, take));
        input.remove_prefix(take);
        takeAll(decoder, waitRunsOut);
        if (decoder.room() == 0) takeAll(decoder, true);
    }
    takeAll(decoder, true);
    check(!decoder.holdsBytes());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    run("xterm-256color", true, input);
    run("linux", false, input);
    return 0;
}
