// kelvane --list-devices against a print server of the test's own: its queues
// are listed with their descriptions and states and nothing reaches their
// printers; a print server that does not answer is one line on standard error,
// and the machine's own devices are listed all the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/print_server.h"
#include "e2e/printer_listener.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {
namespace {

// What one finished run left behind. The two streams are kept apart so that a test can demand an
// empty standard error while comparing standard output.
struct ListRun {
    ExitStatus status;
    std::string out;
    std::string err;
};

// Blocks until the program has ended and collects its output only then, so the strings are
// complete. Each environment entry is a pair of name and value.
ListRun listDevices(const std::vector<std::pair<std::string, std::string>>& environment) {
    ProcessOptions options;
    options.arguments = {KELVANE_BINARY, "--list-devices"};
    options.environment = environment;
    // With input from /dev/null and both outputs on pipes, the text compared holds the program's
    // own bytes, without the carriage returns a terminal adds to line ends.
    options.input = InputSource::File;
    options.inputFile = "/dev/null";
    options.outputToPipe = true;
    options.errorToPipe = true;
    PtyProcess program(options);
    const ExitStatus status = program.waitForExit();
    return {status, program.standardOutput(), program.standardError()};
}

// Keeps the lines starting with "cups:" when printSystem is true and all others when it is false,
// in their original order and without line ends. Empty text gives an empty vector.
std::vector<std::string> linesOf(const std::string& text, bool printSystem) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("cups:") == printSystem) lines.push_back(line);
    }
    return lines;
}

TEST(DeviceList, ListsThePrintServersQueuesWithTheirStates) {
    PrintServer server;
    if (!server.started()) GTEST_SKIP() << server.whyNotStarted();
    // Both queues point at this listener, so anything the listing sent to a printer would turn up
    // in its jobs.
    BackendListener printer;
    ASSERT_TRUE(server.addQueue("label1", printer.deviceUri(), {"-D", "Packing table 1"}));
    ASSERT_TRUE(server.addQueue("label2", printer.deviceUri()));
    // Two separate switches: disabling the queue makes it "stopped", rejecting makes it "rejecting
    // jobs". label1 gets neither and stays idle and accepting.
    ASSERT_EQ(server.run({"cupsdisable", "label2"}), 0);
    ASSERT_EQ(server.run({"cupsreject", "label2"}), 0);

    const ListRun run = listDevices(server.clientEnvironment());
    EXPECT_EQ(run.status, ExitStatus::exited(0));
    EXPECT_EQ(run.err, "");
    // Order counts in this comparison. label1 was given a description, which leads its third
    // field; label2 has none, so its field starts at "Local Raw Printer".
    const std::vector<std::string> expected = {
        "cups:label1\tprinter\tPacking table 1, Local Raw Printer, queue of the print server, "
        "idle, accepting jobs, "
        "jobs go through the print system",
        "cups:label2\tprinter\tLocal Raw Printer, queue of the print server, stopped, rejecting "
        "jobs, jobs go "
        "through the print system",
    };
    EXPECT_EQ(linesOf(run.out, true), expected);
    EXPECT_TRUE(printer.jobs().empty());
    EXPECT_TRUE(server.jobs("label1").empty());
}

TEST(DeviceList, APrintServerThatDoesNotAnswerIsOneLineAndTheRestIsListed) {
    const std::string port = std::to_string(freeLoopbackPort());
    // A second unreachable server, failing in another way. The runs differ only in CUPS_SERVER, so
    // their standard output must match.
    const ListRun reference = listDevices({{"CUPS_SERVER", "/nonexistent/cups.sock"}});
    const ListRun run = listDevices({{"CUPS_SERVER", "127.0.0.1:" + port}});
    EXPECT_EQ(run.status, ExitStatus::exited(0));
    EXPECT_EQ(run.err, "kelvane: print server 127.0.0.1:" + port + ": Connection refused\n");
    EXPECT_EQ(reference.err,
              "kelvane: print server /nonexistent/cups.sock: No such file or directory\n");
    EXPECT_TRUE(linesOf(run.out, true).empty());
    // The machine's own devices, whatever they are here, are the same either way.
    EXPECT_EQ(run.out, reference.out);
    for (const std::string& line : linesOf(run.out, false)) {
        // Two tabs make three fields. With no devices on the machine, the loop checks nothing and
        // the test still passes.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2) << line;
        const bool role = line.find("\tprinter\t") != std::string::npos ||
                          line.find("\tscanner\t") != std::string::npos;
        EXPECT_TRUE(role) << line;
        EXPECT_TRUE(line.ends_with("this user may open it") ||
                    line.find("this user may not open it") != std::string::npos)
            << line;
    }
}

// A print server that takes the connection and never answers: libcups alone
// would wait minutes for it. The listing gives up on it after its answer
// time, in one line, and lists the rest.
TEST(DeviceList, APrintServerThatAcceptsAndNeverAnswersIsOneLineAndTheRestIsListed) {
    PrinterListener silent;
    const std::string server = silent.setting().substr(std::string("socket://").size());
    const ListRun reference = listDevices({{"CUPS_SERVER", "/nonexistent/cups.sock"}});
    const ListRun run = listDevices({{"CUPS_SERVER", server}});
    EXPECT_EQ(run.status, ExitStatus::exited(0));
    EXPECT_EQ(run.err, "kelvane: print server " + server + ": did not answer within 3 s\n");
    EXPECT_EQ(run.out, reference.out);
}

}  // namespace
}  // namespace kelvane::e2e
