/*
 * Exchanges newline-delimited JSON with QEMU over a UnixStream. The constructor must consume the
 * greeting before it sends qmp_capabilities, since QEMU takes no other command until then. Both it
 * and execute read through nextMessage, which keeps the bytes after the first newline in pending_
 * for the next call.
 */
#include "machine/qmp_client.h"

#include <chrono>
#include <stdexcept>

namespace kelvane::machine {

QmpClient::QmpClient(const std::string& path, Timeout timeout) : stream_(path, timeout) {
    const nlohmann::json greeting = nextMessage();
    if (!greeting.contains("QMP")) throw std::runtime_error("no QMP greeting: " + greeting.dump());
    execute("qmp_capabilities");
}

nlohmann::json QmpClient::nextMessage() {
    const auto deadline = std::chrono::steady_clock::now() + e2e::kGenerousTimeout;
    for (;;) {
        // Buffered lines go out before the closed check, so a reply that arrived just ahead of the
        // close is still delivered.
        if (const auto end = pending_.find('\n'); end != std::string::npos) {
            const std::string line = pending_.substr(0, end);
            pending_.erase(0, end + 1);
            if (line.find_first_not_of(" \r") == std::string::npos) continue;
            return nlohmann::json::parse(line);
        }
        if (stream_.closed() || std::chrono::steady_clock::now() >= deadline) {
            throw std::runtime_error("QEMU's QMP socket gave no answer");
        }
        pending_ += stream_.readSome(Timeout{200});
    }
}

nlohmann::json QmpClient::execute(const std::string& command, const nlohmann::json& arguments) {
    nlohmann::json request = {{"execute", command}};
    if (!arguments.empty()) request["arguments"] = arguments;
    stream_.write(request.dump() + "\n");
    // Events hold neither key and are dropped; each one passed over starts a fresh deadline in
    // nextMessage.
    for (;;) {
        nlohmann::json message = nextMessage();
        if (message.contains("return")) return message["return"];
        if (message.contains("error")) {
            throw std::runtime_error("QMP " + command + ": " + message["error"].dump());
        }
    }
}

}  // namespace kelvane::machine
