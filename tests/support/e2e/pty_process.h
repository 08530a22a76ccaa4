#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "e2e/exit_status.h"
#include "e2e/process_options.h"
#include "e2e/terminal_screen.h"
#include "e2e/terminal_settings.h"

namespace kelvane::e2e {

using Timeout = std::chrono::milliseconds;
/// Long enough for a loaded CI machine; only a fault ever waits this long.
inline constexpr Timeout kGenerousTimeout{10000};

/// A program running on a new pty as its controlling terminal, with everything
/// it writes to the terminal decoded into a `Screen`. The destructor kills and
/// reaps a child that is still running.
class PtyProcess {
  public:
    /// Starts the program; throws std::runtime_error naming the reason when
    /// it cannot be started (no such program, no such input file).
    explicit PtyProcess(ProcessOptions options);
    ~PtyProcess();
    PtyProcess(const PtyProcess&) = delete;
    PtyProcess& operator=(const PtyProcess&) = delete;

    const Screen& screen() const { return screen_; }
    /// Sends bytes as typed at the terminal; nothing once the program has ended.
    void send(std::string_view bytes);
    /// Writes to the pipe on standard input (InputSource::Pipe), or closes it.
    void writeInput(std::string_view bytes);
    void closeInput();
    /// Sends a signal to the program.
    void signal(int number);
    /// Closes the terminal's master side: the terminal goes away.
    void hangUp();
    /// Stops the terminal's output, as Scroll Lock or Ctrl-S would
    /// (tcflow(TCOOFF)): the program's next write to it blocks.
    void stopOutput();
    /// Until the program's main thread waits to write to the file open on its
    /// `fd`: blocked in a write to it, or in a poll whose first descriptor is
    /// open on that file and waits for room (POLLOUT), read from
    /// /proc/PID/syscall and the child's memory.
    ::testing::AssertionResult waitUntilWaitingToWrite(int fd, Timeout timeout = kGenerousTimeout);

    /// Reads the program's output until `done` holds on the screen. Fails with
    /// the screen's dump after `timeout`, or when the program ends first.
    ::testing::AssertionResult waitFor(const std::function<bool(const Screen&)>& done,
                                       std::string_view what, Timeout timeout = kGenerousTimeout);
    /// Until `text` stands at (row, column).
    ::testing::AssertionResult waitForText(int row, int column, std::string_view text,
                                           Timeout timeout = kGenerousTimeout);
    /// Until the cursor is shown at (row, column).
    ::testing::AssertionResult waitForCursor(int row, int column,
                                             Timeout timeout = kGenerousTimeout);
    /// Until the program's standard output pipe has carried `text`.
    ::testing::AssertionResult waitForOutputText(std::string_view text,
                                                 Timeout timeout = kGenerousTimeout);
    /// Until `count` bells have sounded in all.
    ::testing::AssertionResult waitForBells(int count, Timeout timeout = kGenerousTimeout);

    /// The end of the program, all its output read. After `timeout` the child is
    /// killed and the status says TimedOut.
    ExitStatus waitForExit(Timeout timeout = kGenerousTimeout);
    /// The end of the program if it comes within `timeout`; the child runs on otherwise.
    std::optional<ExitStatus> exitWithin(Timeout timeout);
    bool running() const { return !status_; }

    /// The terminal's settings before the program started, and now.
    const termios& terminalSettingsAtStart() const { return settingsAtStart_; }
    std::optional<termios> terminalSettings() const;
    /// Whether O_NONBLOCK is set on the terminal's open file description, the
    /// one the program was given and shares with whoever started it (as a
    /// shell would): now, or as the program left it.
    bool terminalNonBlocking() const;

    /// What the program wrote to the pipes (outputToPipe, errorToPipe).
    const std::string& standardOutput() const { return stdout_; }
    const std::string& standardError() const { return stderr_; }

    pid_t pid() const { return pid_; }

  private:
    void start(const ProcessOptions& options);
    ::testing::AssertionResult waitUntil(const std::function<bool()>& done, std::string_view what,
                                         Timeout timeout);
    /// One round of waiting: reads what is there, at most until `deadline`.
    /// Returns false when nothing more can come.
    bool pump(std::chrono::steady_clock::time_point deadline);
    void readTerminal();
    void readPipe(int& fd, std::string& into);
    void reap();
    void drainAfterExit();
    void killAndReap();
    void closeAll();
    std::string describe() const;

    Screen screen_;
    int master_ = -1;
    int slave_ = -1;  ///< kept open, so output stays readable and the settings can be read
    int pidFd_ = -1;
    int inputPipe_ = -1;
    int outputPipe_ = -1;
    int errorPipe_ = -1;
    pid_t pid_ = -1;
    std::optional<ExitStatus> status_;
    termios settingsAtStart_{};
    std::optional<termios> settingsAtExit_;
    int flagsAtExit_ = -1;
    std::string stdout_;
    std::string stderr_;
};

/// The built program's path.
std::string programPath();

}  // namespace kelvane::e2e
