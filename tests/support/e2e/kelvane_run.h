#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "e2e/fake_time.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {

/// The wall clock every run of the program sees: 5 March 2026, 09:05:07, standing still.
inline constexpr std::string_view kFakedNow = "2026-03-05 09:05:07";
inline constexpr std::string_view kFakedDateText = "03-05-2026";
inline constexpr std::string_view kFakedTimeText = "09:05:07";

/// The program with short pauses, devices that are never in the way, the
/// faked clock, and `extra` arguments after the defaults.
ProcessOptions kelvaneOptions(std::vector<std::string> extra = {}, int pauseMs = 50);

/// Sends `key` until the program ends: the end's key wait throws away keys
/// that come during its short pause, so one key may not be enough.
ExitStatus pressKeyUntilExit(PtyProcess& program, std::string_view key);

/// A file that is removed again; for a redirected standard input.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string_view content);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace kelvane::e2e
