#include "platform/terminal/key_reader.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace kelvane {

std::optional<Key> KeyReader::next() {
    for (;;) {
        const KeyDecoder::Result decoded = decoder_.next();
        if (decoded.status == KeyDecoder::Status::Key) return decoded.key;
        const bool prefixHeld = decoded.status == KeyDecoder::Status::NeedMore;
        if (ended_) {
            if (prefixHeld) {
                const KeyDecoder::Result last = decoder_.nextForced();
                if (last.status == KeyDecoder::Status::Key) return last.key;
            }
            return std::nullopt;
        }
        switch (input_.wait(prefixHeld ? decoder_.escapeWaitMs() : -1)) {
            case KeyInput::Wake::TimeUp: {
                // Nothing followed the prefix in time: it is a key of its own (Esc).
                const KeyDecoder::Result forced = decoder_.nextForced();
                if (forced.status == KeyDecoder::Status::Key) return forced.key;
                break;
            }
            case KeyInput::Wake::Readable:
                readInput();
                break;
            case KeyInput::Wake::Other:
                break;
        }
    }
}

void KeyReader::readInput() {
    std::array<char, 256> bytes{};
    const std::size_t room = std::min(bytes.size(), decoder_.room());
    if (room == 0) {
        // The decoder is full of one unfinished sequence, which can never
        // become a key: drop it, as any unknown sequence is, and read on.
        decoder_.clear();
        return;
    }
    const long count = input_.read(bytes.data(), room);
    if (count > 0) {
        decoder_.push(std::string_view(bytes.data(), static_cast<std::size_t>(count)));
    } else if (count == 0) {
        ended_ = true;
    }
}

}  // namespace kelvane
