/*
 * Runs shell scripts over a byte stream: each request is one line with a number and the script in
 * base64, and its answer is a marked line with the same number, the exit status and the output in
 * base64. `run` and `waitUntilReady` both go through `request`, which collects input in
 * `received_` across calls. A fresh number from `nextId_` each time keeps a late answer to an
 * abandoned request from passing for the current one.
 */
#include "machine/control_line.h"

#include <array>
#include <chrono>
#include <regex>
#include <stdexcept>

namespace kelvane::machine {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64Encode(std::string_view bytes) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            group <<= 8;
            if (j < count) group |= static_cast<unsigned char>(bytes[i + j]);
        }
        for (std::size_t j = 0; j < 4; ++j) {
            // `count` bytes fill `count` + 1 characters and padding makes up four: "Hi" gives the
            // group 0x486900 and so "SGk=".
            out += j <= count ? kAlphabet[(group >> (18 - 6 * j)) & 0x3F] : '=';
        }
    }
    return out;
}

std::string base64Decode(std::string_view text) {
    std::string out;
    std::uint32_t group = 0;
    int bits = 0;
    for (const char c : text) {
        if (c == '=') break;
        const auto value = kAlphabet.find(c);
        if (value == std::string_view::npos)
            throw std::runtime_error("not base64: " + std::string(text));
        group = (group << 6) | static_cast<std::uint32_t>(value);
        bits += 6;
        // At most 12 bits are pending here, and a byte leaves as soon as 8 are there. "SGk="
        // yields a byte after G and one after k; the 2 bits left over are dropped. Older bits
        // shift out of the unsigned `group` harmlessly.
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((group >> bits) & 0xFF);
        }
    }
    return out;
}

}  // namespace

ControlLine::ControlLine(const std::string& path, Timeout timeout) : stream_(path, timeout) {}

bool ControlLine::request(int id, const std::string& script, Timeout timeout,
                          CommandResult& result) {
    // Base64 has no line breaks, so a script of several lines still travels as a single request
    // line.
    stream_.write(std::to_string(id) + " " + base64Encode(script) + "\n");
    // The space after the number keeps request 1 from matching the answer to 12, and the closing
    // newline keeps a half-received answer from matching. The output may be empty.
    const std::regex answer("=KM= " + std::to_string(id) + " ([0-9]+) ([A-Za-z0-9+/=]*)\n");
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::smatch found;
        if (std::regex_search(received_, found, answer)) {
            result.status = std::stoi(found[1].str());
            result.output = base64Decode(found[2].str());
            // Everything before the answer goes too: stray console text and late answers to
            // earlier requests.
            received_.erase(0, static_cast<std::size_t>(found.position(0) + found.length(0)));
            return true;
        }
        const auto left = std::chrono::duration_cast<Timeout>(deadline - Clock::now());
        // The buffer is searched before this check, so an answer that came with the last read
        // still counts. A closed stream ends the wait early.
        if (left.count() <= 0 || stream_.closed()) return false;
        received_ += stream_.readSome(std::min(left, Timeout{200}));
    }
}

void ControlLine::waitUntilReady(Timeout timeout) {
    // What is sent before the line's end reads is lost: ask again until one answers.
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        CommandResult result;
        // Any status will do, since only the answer matters. Each attempt may take 2 s, so the
        // last one can run past `timeout`.
        if (request(nextId_++, "true", Timeout{2000}, result)) return;
    }
    throw std::runtime_error("the machine's management line did not answer within " +
                             std::to_string(timeout.count()) + " ms");
}

CommandResult ControlLine::run(const std::string& script, Timeout timeout) {
    CommandResult result;
    // Only a missing answer throws. A script that fails is returned with its status for the caller
    // to judge.
    if (!request(nextId_++, script, timeout, result)) {
        throw std::runtime_error("no answer on the management line within " +
                                 std::to_string(timeout.count()) + " ms to: " + script);
    }
    return result;
}

}  // namespace kelvane::machine
