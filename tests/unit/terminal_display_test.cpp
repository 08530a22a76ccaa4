/*
 * Tests a display by the screen its bytes produce: a ScreenImage goes in, the display writes text
 * and escape sequences to a descriptor, and an emulated terminal fed with them is asked what it
 * shows. Most tests write into a packet pair, which keeps each write as its own message, so the
 * number of writes can be checked too. The display sends only differences from what it last drew,
 * so the emulator has to get each message, in order. The last test uses a small pipe instead, to
 * make the output block.
 */
#include "platform/terminal/terminal_display.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <string>
#include <thread>
#include <vector>

#include "emulated_terminal.h"
#include "packet_pair.h"
#include "platform/terminal/cp437.h"

namespace kelvane {
namespace {

using testing_packets::PacketPair;
using testing_terminal::EmulatedTerminal;

constexpr TerminalSize kFullSize{.rows = 25, .columns = 80};

// Rows and columns count from 1. The whole image is blanked first, so text on one row says
// something definite about all the others. The text must fit in the row, as the column is not
// checked.
ScreenImage screenWith(std::string_view text, int row = 3, int column = 1) {
    ScreenImage image;
    for (auto& cells : image.cells) cells.fill(' ');
    for (const char c : text) image.at(row, column++) = static_cast<std::uint8_t>(c);
    return image;
}

ScreenImage awaitingKey(ScreenImage image, int row, int column) {
    image.cursorRow = row;
    image.cursorColumn = column;
    image.cursorVisible = true;
    return image;
}

std::string rowText(const EmulatedTerminal& terminal, int row) {
    return terminal.text(row, 1, kScreenColumns);
}

// Rows are compared at full width, so remains of an earlier, longer text make a comparison fail.
std::string padded(std::string text) {
    text.resize(kScreenColumns, ' ');
    return text;
}

/// A display writing into a packet pair, and a terminal emulator fed with every write.
class TerminalDisplayTest : public testing::Test {
  protected:
    /// The writes since the last call, each fed to the emulator.
    std::vector<std::string> writes() {
        // Tests call this even when they ignore the result: it empties the pair and keeps the
        // emulator in step with the display.
        std::vector<std::string> got = output.messages();
        for (const std::string& bytes : got) terminal.feed(bytes);
        return got;
    }

    // Declared before the display, which writes to it even on destruction; members are destroyed
    // in reverse order, so the pair outlives it.
    PacketPair output;
    EmulatedTerminal terminal{kScreenRows, kScreenColumns};
    TerminalDisplay display{output.writeEnd(), true, kFullSize};
};

TEST_F(TerminalDisplayTest, EachPresentIsOneWriteOfTheDifference) {
    const ScreenImage prompt = awaitingKey(screenWith("Option ? "), 3, 10);
    display.present(prompt);
    ASSERT_EQ(writes().size(), 1U);
    EXPECT_EQ(rowText(terminal, 3), padded("Option ? "));

    ScreenImage typed = awaitingKey(screenWith("Option ? 2"), 3, 11);
    display.present(typed);
    // The cursor already stands in column 10, where the new character goes, so no movement is
    // sent: the one byte draws it and moves the cursor to 11.
    EXPECT_EQ(writes(), std::vector<std::string>{"2"});
    display.present(typed);
    EXPECT_TRUE(writes().empty()) << "nothing changed, nothing written";
    EXPECT_EQ(terminal.cursorColumn(), 11);
    EXPECT_TRUE(terminal.cursorVisible());
}

TEST_F(TerminalDisplayTest, BellsWaitForThePresentAndSoundBetweenTheirChanges) {
    // Sets a blank screen as the base, so the next write holds only what the bells and the last
    // present add.
    display.present(screenWith(""));
    writes();

    display.bell(screenWith("first"));
    display.bell(screenWith("second"));
    EXPECT_TRUE(writes().empty()) << "bells are sent with the next present";

    display.present(screenWith("third"));
    const std::vector<std::string> sent = writes();
    ASSERT_EQ(sent.size(), 1U);
    const std::string& bytes = sent.front();
    const auto firstBell = bytes.find('\a');
    const auto secondBell = bytes.find('\a', firstBell + 1);
    ASSERT_NE(secondBell, std::string::npos);
    EXPECT_EQ(bytes.find('\a', secondBell + 1), std::string::npos);
    // Each bell after the screen that was there when it rang.
    EXPECT_NE(bytes.substr(0, firstBell).find("first"), std::string::npos);
    // "first", "second" and "third" differ from their predecessor in every column, so each is
    // written whole and can be found as a string.
    EXPECT_NE(bytes.substr(firstBell, secondBell - firstBell).find("second"), std::string::npos);
    EXPECT_NE(bytes.substr(secondBell).find("third"), std::string::npos);
    EXPECT_EQ(terminal.bells(), 2);
    EXPECT_EQ(rowText(terminal, 3), padded("third"));
}

struct SmallSize {
    TerminalSize size;
    const char* notice;
};

// GoogleTest calls this to show the parameter in its messages, here as columns by rows like the
// notice.
void PrintTo(const SmallSize& small, std::ostream* os) {
    *os << small.size.columns << "x" << small.size.rows;
}

class SmallWindow : public testing::TestWithParam<SmallSize> {};

TEST_P(SmallWindow, ShowsTheNoticeInsteadAndTheWholeScreenWhenItGrows) {
    PacketPair output;
    // The emulator keeps the full size whatever the display is told, so the notice can be read
    // whole even for 1x1.
    EmulatedTerminal terminal(kScreenRows, kScreenColumns);
    const auto feed = [&] {
        const std::vector<std::string> got = output.messages();
        for (const std::string& bytes : got) terminal.feed(bytes);
        return got.size();
    };
    TerminalDisplay display(output.writeEnd(), true, GetParam().size);

    display.present(awaitingKey(screenWith("Menu", 1), 20, 10));
    EXPECT_EQ(feed(), 1U);
    const std::string notice = GetParam().notice;
    EXPECT_EQ(terminal.text(1, 1, static_cast<int>(notice.size())), notice);
    EXPECT_FALSE(terminal.cursorVisible());

    // The model goes on changing; the terminal keeps the notice.
    display.present(awaitingKey(screenWith("Menu again", 1), 20, 12));
    // The notice is already on the screen and the hidden model's changes do not show, so there is
    // nothing to write.
    EXPECT_EQ(feed(), 0U);
    display.bell(screenWith("Menu again", 1));
    display.present(screenWith("Menu again", 1));
    EXPECT_EQ(feed(), 1U);
    // A bell still rings while the notice hides the screen.
    EXPECT_EQ(terminal.bells(), 1);

    display.resized(kFullSize);
    display.repaint();
    EXPECT_EQ(feed(), 1U);
    EXPECT_EQ(rowText(terminal, 1), padded("Menu again"));
    // The notice is gone from the whole screen, and the first row, compared at full width, keeps
    // none of its longer text.
    for (int row = 2; row <= kScreenRows; ++row) EXPECT_EQ(rowText(terminal, row), padded(""));
}

// One row too few, one column too few, and the smallest size there is. The initialisers give rows
// first, the notice columns first.
INSTANTIATE_TEST_SUITE_P(
    TerminalDisplay, SmallWindow,
    testing::Values(SmallSize{{.rows = 24, .columns = 80},
                              "Kelvane needs a terminal of at least 80x25; this one is 80x24."},
                    SmallSize{{.rows = 40, .columns = 79},
                              "Kelvane needs a terminal of at least 80x25; this one is 79x40."},
                    SmallSize{{.rows = 1, .columns = 1},
                              "Kelvane needs a terminal of at least 80x25; this one is 1x1."}));

TEST_F(TerminalDisplayTest, AfterAStopTheScreenIsDrawnWholeAgain) {
    display.present(awaitingKey(screenWith("Scan Converter 3"), 3, 17));
    writes();

    // What a stop writes, then the shell's own output over the screen.
    terminal.feed(display.suspendSequence());
    EXPECT_TRUE(terminal.cursorVisible());
    // The shell clears the screen and writes on row 1, which the display cannot know.
    terminal.feed("\x1b[2J\x1b[Hshell$ fg\r\n");

    // Makes the display forget what it believes is on the screen; compared with that, the
    // unchanged model would give nothing to send.
    display.invalidate();
    display.repaint();
    ASSERT_EQ(writes().size(), 1U);
    EXPECT_EQ(rowText(terminal, 1), padded(""));
    EXPECT_EQ(rowText(terminal, 3), padded("Scan Converter 3"));
    EXPECT_EQ(terminal.cursorRow(), 3);
    EXPECT_EQ(terminal.cursorColumn(), 17);
}

TEST_F(TerminalDisplayTest, LeaveShowsTheCursorAtTheModelsCursorInOneWrite) {
    ScreenImage last = screenWith(std::string(80, '='), 24);
    last.cursorRow = 24;
    // A cursor past the end of a full row has no column of its own on the terminal, so it is
    // expected in the last one, 80.
    last.cursorColumn = kPastEndColumn;
    display.present(last);
    display.bell(last);
    writes();
    display.leave();
    const std::vector<std::string> sent = writes();
    ASSERT_EQ(sent.size(), 1U);
    // The bell was queued after the last present with the same image, so no drawing comes before
    // it.
    EXPECT_EQ(sent.front().front(), '\a') << "the bell still rings";
    // Default cursor shape, cursor shown, attributes reset: the state the shell is left with.
    EXPECT_NE(sent.front().find("\x1b[0 q\x1b[?25h\x1b[0m"), std::string::npos);
    EXPECT_TRUE(terminal.cursorVisible());
    EXPECT_EQ(terminal.cursorRow(), 24);
    EXPECT_EQ(terminal.cursorColumn(), 80);
}

TEST(TerminalDisplay, OnTheLinuxConsoleLeaveAndStopAskForItsDefaultCursor) {
    PacketPair output;
    TerminalDisplay display(output.writeEnd(), true, kFullSize, CursorStyle::LinuxConsole);
    display.present(awaitingKey(screenWith("? "), 3, 3));
    // Throws away the drawing, so the last check sees only what leave() writes. It also shows that
    // asking for the suspend sequence wrote nothing.
    output.messages();
    EXPECT_EQ(display.suspendSequence(), "\x1b[3;3H\x1b[?0c\x1b[?25h\x1b[0m");
    display.leave();
    EXPECT_EQ(output.messages(), std::vector<std::string>{"\x1b[3;3H\x1b[?0c\x1b[?25h\x1b[0m"});
}

TEST(TerminalDisplay, ADisplayDestroyedWithoutLeaveGivesTheCursorBack) {
    PacketPair output;
    EmulatedTerminal terminal(kScreenRows, kScreenColumns);
    {
        TerminalDisplay display(output.writeEnd(), true, kFullSize);
        display.present(screenWith("hidden cursor"));
    }
    // Read after the display's scope has closed, so the messages include what its destructor
    // wrote.
    for (const std::string& bytes : output.messages()) terminal.feed(bytes);
    EXPECT_TRUE(terminal.cursorVisible());
}

TEST(TerminalDisplay, AFullOutputIsWaitedForAndNothingIsLost) {
    // A small non-blocking pipe: the write is partial and then would block.
    std::array<int, 2> pipeEnds{};
    ASSERT_EQ(pipe2(pipeEnds.data(), O_CLOEXEC), 0);
    // One page on common systems, much less than a full screen of this image needs.
    fcntl(pipeEnds[1], F_SETPIPE_SZ, 4096);
    fcntl(pipeEnds[1], F_SETFL, O_NONBLOCK);

    ScreenImage image;
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            // Codes run from 130 at the top left to 128 + 105 = 233 at the bottom right. None is
            // ASCII, so in UTF-8 each takes more than one byte, and neighbours in a row differ, so
            // a lost or repeated piece shows.
            image.at(row, column) = static_cast<std::uint8_t>(128 + (row + column) % 128);
        }
    }
    std::string received;
    // Has to run before the present: with nobody emptying the pipe, the display would wait for
    // room without end.
    std::thread reader([&] {
        std::array<char, 512> buffer{};
        for (;;) {
            pollfd ready{.fd = pipeEnds[0], .events = POLLIN, .revents = 0};
            if (poll(&ready, 1, 10000) != 1) return;  // a stuck display fails below
            const ssize_t n = read(pipeEnds[0], buffer.data(), buffer.size());
            if (n <= 0) return;
            received.append(buffer.data(), static_cast<std::size_t>(n));
        }
    });
    {
        TerminalDisplay display(pipeEnds[1], true, kFullSize);
        display.present(image);
        display.leave();
    }
    // Closed only after the display is destroyed, as it may still write then. This gives the
    // reader its end of file, and the join makes the received bytes complete and free of races.
    close(pipeEnds[1]);
    reader.join();
    close(pipeEnds[0]);

    EmulatedTerminal terminal(kScreenRows, kScreenColumns);
    terminal.feed(received);
    for (int row = 1; row <= kScreenRows; ++row) {
        for (int column = 1; column <= kScreenColumns; ++column) {
            ASSERT_EQ(terminal.cell(row, column), cp437ToUnicode(image.at(row, column)))
                << "row " << row << " column " << column;
        }
    }
    EXPECT_GT(received.size(), 4096U) << "more than the pipe holds at once";
}

}  // namespace
}  // namespace kelvane
