/*
 * Runs a program beside a journald of its own and reads back what was logged. The constructor
 * makes a temporary folder; wrap puts the program's command line behind a shell script that starts
 * journald and binds the folder's log directory over /run/log. The journal files thus land in the
 * folder, where entries finds them with journalctl and parses the export text. The destructor
 * removes the folder, so the object must outlive both the wrapped program and the reading.
 */
#include "e2e/private_journald.h"

#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "e2e/mount_namespace.h"

namespace kelvane::e2e {

namespace {

// Tested by available(); the script below spells the same path out itself, so change both
// together.
constexpr const char* kJournald = "/lib/systemd/systemd-journald";

// The journald runs for as long as the program: started first, waited for
// until its socket is there (at most 5 s), stopped after the program.
constexpr const char* kNamespaceScript =
    "set -eu\n"
    "folder=$0\n"
    "base=/run/systemd\n"
    "[ -d \"$base\" ] || base=/run\n"
    "mount -t tmpfs -o mode=0755 kelvane-test \"$base\"\n"
    "mkdir -p /run/systemd/journal /run/log\n"
    "mount --bind \"$folder/log\" /run/log\n"
    "/lib/systemd/systemd-journald </dev/null >/dev/null 2>&1 &\n"
    "journald=$!\n"
    "tries=0\n"
    "while [ ! -S /run/systemd/journal/socket ] && [ $tries -lt 500 ]; do\n"
    "    sleep 0.01; tries=$((tries + 1))\n"
    "done\n"
    "status=0\n"
    "\"$@\" || status=$?\n"
    "kill \"$journald\"\n"
    "wait \"$journald\" || true\n"
    "exit $status\n";

// Within single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

}  // namespace

std::vector<JournalFields> parseJournalExport(std::string_view text) {
    std::vector<JournalFields> entries;
    JournalFields entry;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        if (newline == std::string_view::npos) break;
        const std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline + 1);
        if (line.empty()) {
            if (!entry.empty()) entries.push_back(std::move(entry));
            entry = {};
            continue;
        }
        const auto equals = line.find('=');
        if (equals != std::string_view::npos) {
            entry.emplace(std::string(line.substr(0, equals)),
                          std::string(line.substr(equals + 1)));
            continue;
        }
        // A line without = is the name of a field in binary form, whose value may hold newlines: 8
        // bytes of length, lowest first, then the value and a newline. Going from the last byte
        // down, 5 0 0 0 0 0 0 0 gives 5.
        if (text.size() < 8) break;
        std::uint64_t length = 0;
        for (int i = 7; i >= 0; --i) {
            length = (length << 8) | static_cast<unsigned char>(text[static_cast<std::size_t>(i)]);
        }
        text.remove_prefix(8);
        if (text.size() < length + 1) break;
        entry.emplace(std::string(line), std::string(text.substr(0, length)));
        text.remove_prefix(length + 1);
    }
    // Text that stops without a closing blank line still yields its last entry, with the fields
    // read so far.
    if (!entry.empty()) entries.push_back(std::move(entry));
    return entries;
}

PrivateJournald::PrivateJournald() {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern =
        std::string(directory != nullptr ? directory : "/tmp") + "/kelvane-journald-XXXXXX";
    // mkdtemp writes the real name over the X's, so pattern is the folder's path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error(std::string("mkdtemp: ") + std::strerror(errno));
    }
    folder_ = pattern;
    std::filesystem::create_directory(folder_ + "/log");
}

PrivateJournald::~PrivateJournald() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

bool PrivateJournald::available() {
    return ::access(kJournald, X_OK) == 0 && ::access("/usr/bin/journalctl", X_OK) == 0 &&
           JournalSocket::available();
}

void PrivateJournald::wrap(ProcessOptions& options) const {
    std::vector<std::string> arguments = privateMountNamespace();
    // The word after the script becomes its $0, here the folder; the program and its arguments
    // follow as "$@" and need no quoting.
    arguments.insert(arguments.end(), {"/bin/sh", "-c", kNamespaceScript, folder_});
    arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
    options.arguments = std::move(arguments);
}

std::vector<JournalFields> PrivateJournald::entries(const std::vector<std::string>& matches) const {
    std::string command =
        "journalctl -q -D " + shellQuoted(folder_ + "/log/journal") + " -t kelvane -o export";
    for (const std::string& match : matches) command += " " + shellQuoted(match);
    command += " 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run journalctl");
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
    ::pclose(pipe);
    return parseJournalExport(text);
}

}  // namespace kelvane::e2e
