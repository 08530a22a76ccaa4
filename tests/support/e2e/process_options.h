#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelvane::e2e {

/// Where the program's standard input comes from.
enum class InputSource {
    Terminal,  ///< the pty's slave, as on a real terminal
    File,      ///< the file named by `ProcessOptions::inputFile`
    Pipe,      ///< a pipe the test writes into (`PtyProcess::writeInput`)
};

/// How a program is started under a pty.
struct ProcessOptions {
    /// argv; the first entry is the program's path.
    std::vector<std::string> arguments;
    /// Added to (or replacing in) the environment the program gets. TERM and LANG
    /// have defaults; KELVANE_* variables of the test's own environment are dropped.
    std::vector<std::pair<std::string, std::string>> environment;
    int rows = 25;
    int columns = 80;
    InputSource input = InputSource::Terminal;
    std::string inputFile;
    /// Standard output and standard error to pipes instead of the terminal.
    bool outputToPipe = false;
    bool errorToPipe = false;
    /// The pty is the program's controlling terminal; without, it is only its
    /// standard input and output (a session of its own with no terminal), so
    /// closing it sends no SIGHUP.
    bool controllingTerminal = true;
};

}  // namespace kelvane::e2e
