/*
 * Types raw bytes into a pseudo-terminal and checks which keys TtyKeyboard reads at the other end.
 * Bytes travel from the master through the slave in raw mode into the keyboard's decoder, so typed
 * keys can wait in the terminal or, already read, in the decoder. Several tests turn on which of
 * the two holds them. A hangup or a signal comes out of readKey() as a thrown TerminationRequest
 * instead of a key.
 */
#include "platform/terminal/tty_keyboard.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "interfaces/termination_request.h"
#include "platform/system/signal_hub.h"
#include "platform/terminal/terminal_session.h"

namespace kelvane {
namespace {

/// The keyboard on the slave side of a real pty in raw mode; the test types on
/// the master side.
class TerminalKeys : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        session_.emplace(slave_);
        session_->enterRawMode();
    }
    // The session works on slave_, so it goes before that descriptor is closed. Each keyboard is
    // local to its test body and is gone by then.
    void TearDown() override {
        session_.reset();
        if (master_ >= 0) close(master_);
        close(slave_);
    }
    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        // Bound the wait until the bytes have reached the slave side.
        pollfd p{slave_, POLLIN, 0};
        // Without this wait a following keyWaiting() could run before the bytes arrive and see
        // nothing.
        ASSERT_EQ(poll(&p, 1, 5000), 1);
    }
    void hangUp() {
        close(master_);
        // The -1 keeps TearDown() from closing the same descriptor a second time.
        master_ = -1;
    }

    SignalHub signals_;
    int master_ = -1;
    int slave_ = -1;
    std::optional<TerminalSession> session_;
};

TEST_F(TerminalKeys, SequencesAndCharactersBecomeKeys) {
    TtyKeyboard keyboard(slave_, signals_, true, "xterm-256color");
    EXPECT_FALSE(keyboard.redirected());
    // The bytes c2 b2 are UTF-8 for a superscript two, which is 253 in code page 437; 7f is
    // expected as backspace, 8.
    type("a\x1b[1;5D\x7f\xc2\xb2\r");
    EXPECT_EQ(keyboard.readKey(), Key::character('a'));
    EXPECT_EQ(keyboard.readKey(), Key::named(SpecialKey::CtrlLeft));
    EXPECT_EQ(keyboard.readKey(), Key::character(8));
    EXPECT_EQ(keyboard.readKey(), Key::character(253));
    EXPECT_EQ(keyboard.readKey(), Key::character(13));
}

TEST_F(TerminalKeys, ALoneEscIsEscAfterTheShortWait) {
    TtyKeyboard keyboard(slave_, signals_, true, "xterm-256color");
    type("\x1b");
    EXPECT_EQ(keyboard.readKey(), Key::character(27));
    type("\x1b");
    // An Esc that might still begin a sequence must already count as a waiting key.
    EXPECT_TRUE(keyboard.keyWaiting());
    EXPECT_EQ(keyboard.readKey(), Key::character(27));
    EXPECT_FALSE(keyboard.keyWaiting());
}

TEST_F(TerminalKeys, AKeyIsWaitingOnlyWhileBytesAre) {
    TtyKeyboard keyboard(slave_, signals_, true, "xterm-256color");
    EXPECT_FALSE(keyboard.keyWaiting());
    type("xy");
    EXPECT_TRUE(keyboard.keyWaiting());
    EXPECT_EQ(keyboard.readKey(), Key::character('x'));
    EXPECT_TRUE(keyboard.keyWaiting()) << "the second key is in the decoder";
    EXPECT_EQ(keyboard.readKey(), Key::character('y'));
    EXPECT_FALSE(keyboard.keyWaiting());
}

TEST_F(TerminalKeys, DiscardDropsTheTerminalsAndTheDecodersKeys) {
    TtyKeyboard keyboard(slave_, signals_, true, "xterm-256color");
    type("1\x1b[A2");
    EXPECT_EQ(keyboard.readKey(), Key::character('1'));  // the rest is in the decoder
    type("345");                                         // and this in the terminal
    keyboard.discardTypeAhead();
    EXPECT_FALSE(keyboard.keyWaiting());
    type("9");
    EXPECT_EQ(keyboard.readKey(), Key::character('9'));
}

// Status 129 is 128 plus SIGHUP's number, 1. The hangup test calls this twice, since the end must
// be reported again on a further read.
void expectHangupEnd(TtyKeyboard& keyboard) {
    try {
        (void)keyboard.readKey();
        ADD_FAILURE() << "a key after the hangup";
    } catch (const TerminationRequest& request) {
        EXPECT_EQ(request.signalNumber, SIGHUP);
        EXPECT_EQ(request.exitStatus, 129);
    }
}

TEST_F(TerminalKeys, AHangupEndsTheProgramAsSighupDoes) {
    TtyKeyboard keyboard(slave_, signals_, true, "xterm-256color");
    type("q");
    EXPECT_EQ(keyboard.readKey(), Key::character('q'));
    hangUp();
    expectHangupEnd(keyboard);
    expectHangupEnd(keyboard);
}

TEST_F(TerminalKeys, AHangupAfterAnEscStillGivesTheEsc) {
    TtyKeyboard keyboard(slave_, signals_, true, "xterm-256color");
    type("q\x1b");
    EXPECT_EQ(keyboard.readKey(), Key::character('q'));  // the Esc is held in the decoder
    hangUp();
    EXPECT_EQ(keyboard.readKey(), Key::character(27));
    expectHangupEnd(keyboard);
}

TEST_F(TerminalKeys, ATerminationSignalEndsTheWait) {
    TtyKeyboard keyboard(slave_, signals_, true, "xterm-256color");
    // The signal arrives before the wait starts and nothing is typed, so readKey() must notice one
    // already received or it would block.
    std::raise(SIGHUP);
    try {
        keyboard.readKey();
        FAIL() << "the wait went on";
    } catch (const TerminationRequest& request) {
        EXPECT_EQ(request.exitStatus, 129);
    }
}

TEST_F(TerminalKeys, HighBytesOutsideUtf8AreCodesUnchanged) {
    TtyKeyboard keyboard(slave_, signals_, false, "linux");
    // In UTF-8 e1 would open a three-byte character, and 9b is the one-byte form of Esc [; here
    // both must pass as plain codes.
    type("\x9b\xe1");
    EXPECT_EQ(keyboard.readKey(), Key::character(0x9b));
    EXPECT_EQ(keyboard.readKey(), Key::character(0xe1));
}

}  // namespace
}  // namespace kelvane
