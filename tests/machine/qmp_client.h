#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "machine/unix_stream.h"

namespace kelvane::machine {

/// QEMU's machine protocol on a socket: the greeting read, the capabilities
/// negotiated, then one command at a time; events in between are passed over.
class QmpClient {
  public:
    QmpClient(const std::string& path, Timeout timeout);

    /// Runs `command` with `arguments` and gives its "return"; throws with
    /// QEMU's description of the error when it refuses.
    nlohmann::json execute(const std::string& command,
                           const nlohmann::json& arguments = nlohmann::json::object());

  private:
    nlohmann::json nextMessage();

    UnixStream stream_;
    std::string pending_;
};

}  // namespace kelvane::machine
