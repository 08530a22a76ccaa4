// The end-to-end harness itself, driven with ordinary shell commands: what a
// program writes must land in the decoded screen, what the test types must
// reach the program, and every way a child ends must be seen.

#include <gtest/gtest.h>
#include <signal.h>

#include <stdexcept>
#include <string>

#include "e2e/device_pty.h"
#include "e2e/fake_time.h"
#include "e2e/kelvane_run.h"
#include "e2e/pty_process.h"

namespace kelvane::e2e {
namespace {

// Runs the script with /bin/sh and leaves the other options at their defaults, for the tests to
// override where needed.
ProcessOptions shell(const std::string& script) {
    ProcessOptions options;
    options.arguments = {"/bin/sh", "-c", script};
    return options;
}

TEST(Harness, ReportsAProgramThatCannotStart) {
    ProcessOptions missingProgram;
    missingProgram.arguments = {"/nonexistent/program"};
    ProcessOptions missingInput = shell("true");
    missingInput.input = InputSource::File;
    missingInput.inputFile = "/nonexistent/input";
    // The second case has a program that exists but an input file that does not. Both must surface
    // as an exception from the constructor, so reaching the line after it is a failure.
    for (const ProcessOptions& options : {missingProgram, missingInput}) {
        try {
            PtyProcess program(options);
            ADD_FAILURE() << "started " << options.arguments.front();
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("No such file"), std::string::npos)
                << error.what();
        }
    }
}

TEST(Harness, DecodesCellsCursorAndBells) {
    // Moves to row 2, column 5, writes "ab" and the three UTF-8 bytes of U+2588, hides the cursor,
    // makes it an underline and rings twice. The bells come last, so once both are counted
    // everything before them has been decoded. The sleep keeps the program alive during the
    // checks.
    PtyProcess program(shell(R"(printf '\033[2;5Hab\342\226\210\033[?25l\033[4 q\a\a'; sleep 30)"));
    ASSERT_TRUE(program.waitFor([](const Screen& s) { return s.bellCount() == 2; }, "two bells"));
    const Screen& screen = program.screen();
    // The three characters fill columns 5 to 7, which leaves columns 1 to 4 and 8 onwards blank
    // and the cursor at column 8.
    EXPECT_EQ(screen.text(2, 5, 3), "ab\u2588");
    EXPECT_TRUE(screen.shows(2, 5, "ab\u2588"));
    EXPECT_FALSE(screen.shows(2, 4, "ab"));
    EXPECT_TRUE(screen.blank(2, 1, 4));
    EXPECT_TRUE(screen.blank(2, 8, 80));
    EXPECT_EQ(screen.cursorRow(), 2);
    EXPECT_EQ(screen.cursorColumn(), 8);
    EXPECT_FALSE(screen.cursorVisible());
    EXPECT_EQ(screen.cursorShape(), CursorShape::Underline);
    EXPECT_FALSE(screen.usedAlternateScreen());
}

TEST(Harness, SeesTheAlternateScreen) {
    // The X follows the switch to the alternate screen, so seeing it means the switch was decoded
    // too.
    PtyProcess program(shell(R"(printf '\033[?1049hX'; sleep 30)"));
    ASSERT_TRUE(program.waitForText(1, 1, "X"));
    EXPECT_TRUE(program.screen().usedAlternateScreen());
}

TEST(Harness, ReportsHowTheChildEnded) {
    struct Case {
        const char* script;
        ExitStatus expected;
    };
    // In the last case the shell kills itself, which must be reported as a signal and not as an
    // ordinary exit code.
    const Case cases[] = {
        {"exit 0", ExitStatus::exited(0)},
        {"exit 62", ExitStatus::exited(62)},
        {"kill -TERM $$", ExitStatus::signalled(SIGTERM)},
    };
    for (const auto& c : cases) {
        PtyProcess program(shell(c.script));
        EXPECT_EQ(program.waitForExit(), c.expected) << c.script;
    }
}

TEST(Harness, SignalsReachTheProgram) {
    // The trap is set before "ready" is printed. Without waiting for that text, the signal could
    // arrive first and kill the shell instead of giving exit code 7.
    PtyProcess program(shell("trap 'exit 7' HUP; echo ready; read line"));
    ASSERT_TRUE(program.waitForText(1, 1, "ready"));
    program.signal(SIGHUP);
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(7));
}

TEST(Harness, TypedKeysReachTheProgramOnItsControllingTerminal) {
    // Opening /dev/tty works only for a process with a controlling terminal, so the reply proves
    // the child has one.
    PtyProcess program(shell(R"(read line; printf 'got[%s]' "$line" > /dev/tty)"));
    // Enter sends a carriage return, which the terminal turns into the newline that ends the read.
    // The echoed "hi" takes row 1, so the reply lands on row 2.
    program.send("hi\r");
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(program.screen().shows(2, 1, "got[hi]")) << program.screen().dump();
}

TEST(Harness, HangingUpEndsTheSession) {
    // No trap here, so the hangup's default action ends the shell and the status is a signal.
    PtyProcess program(shell("echo ready; read line"));
    ASSERT_TRUE(program.waitForText(1, 1, "ready"));
    program.hangUp();
    EXPECT_EQ(program.waitForExit(), ExitStatus::signalled(SIGHUP));
}

TEST(Harness, RedirectsStandardStreams) {
    TemporaryFile input("line one\nline two\n");
    ProcessOptions options = shell("cat; echo oops >&2");
    options.input = InputSource::File;
    options.inputFile = input.path();
    options.outputToPipe = true;
    options.errorToPipe = true;
    PtyProcess program(options);
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    EXPECT_EQ(program.standardOutput(), "line one\nline two\n");
    EXPECT_EQ(program.standardError(), "oops\n");
    // All three streams are redirected, so not one byte may reach the terminal.
    EXPECT_TRUE(program.screen().raw().empty());
}

TEST(Harness, FeedsAPipeOnStandardInput) {
    // At end of input without a newline, read fails but still stores what it got. So "y" followed
    // by closing the pipe runs the second echo with b set to "y".
    ProcessOptions options = shell("read a; echo \"first $a\"; read b || echo \"end after $b\"");
    options.input = InputSource::Pipe;
    PtyProcess program(options);
    program.writeInput("x\n");
    // Seeing the first reply shows that a line gets through while the pipe is still open.
    ASSERT_TRUE(program.waitForText(1, 1, "first x"));
    program.writeInput("y");
    program.closeInput();
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(program.screen().shows(2, 1, "end after y")) << program.screen().dump();
}

TEST(Harness, ComparesTerminalSettings) {
    PtyProcess untouched(shell("true"));
    untouched.waitForExit();
    ASSERT_TRUE(untouched.terminalSettings());
    EXPECT_TRUE(
        sameTerminalSettings(untouched.terminalSettingsAtStart(), *untouched.terminalSettings()));

    // stty changes the terminal on its standard input. The settings belong to the terminal and not
    // to the process, so they can still be read after the exit.
    PtyProcess changed(shell("stty -echo -icanon min 0"));
    changed.waitForExit();
    ASSERT_TRUE(changed.terminalSettings());
    EXPECT_FALSE(
        sameTerminalSettings(changed.terminalSettingsAtStart(), *changed.terminalSettings()));
}

TEST(Harness, FailsAWaitWithTheScreen) {
    PtyProcess program(shell("echo quiet; sleep 30"));
    // Row 5 is never written and the sleep outlasts the wait, so the wait must expire. Its message
    // has to include the screen, with row 1 shown as " 1 |quiet".
    const auto result = program.waitForText(5, 1, "never", Timeout{300});
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find(" 1 |quiet"), std::string::npos)
        << result.message();
}

TEST(Harness, DevicePtyCarriesBytesBothWays) {
    DevicePty device;
    // Raw mode comes first, so that bytes pass unchanged without waiting for a newline and nothing
    // is echoed back.
    PtyProcess program(shell("stty raw -echo < " + device.path() + "; printf 'A\\001B' > " +
                             device.path() + "; head -c 3 " + device.path()));
    // Receiving these bytes also proves that stty has finished, so "xyz" is written only once the
    // device is raw.
    EXPECT_EQ(device.readBytes(3), std::string("A\001B"));
    device.write("xyz");
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    EXPECT_TRUE(program.screen().shows(1, 1, "xyz")) << program.screen().dump();
    // An echo of "xyz" would show up here.
    EXPECT_EQ(device.readFor(Timeout{50}), "");
}

TEST(Harness, FakesTheWallClock) {
    if (!fakeTimeLibrary()) GTEST_SKIP() << "libfaketime is not installed";
    ProcessOptions options = shell("date '+%m-%d-%Y %H:%M:%S'");
    options.environment = fakeTime(kFakedNow);
    PtyProcess program(options);
    EXPECT_EQ(program.waitForExit(), ExitStatus::exited(0));
    // The format is month, day, year, so kFakedNow must read as 5 March 2026 in the program's
    // local time.
    EXPECT_TRUE(program.screen().shows(1, 1, "03-05-2026 09:05:07")) << program.screen().dump();
}

}  // namespace
}  // namespace kelvane::e2e
