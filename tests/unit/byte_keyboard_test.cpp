#include "platform/terminal/byte_keyboard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "interfaces/termination_request.h"
#include "platform/system/signal_hub.h"

namespace kelvane {
namespace {

void writeAll(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

/// Standard input redirected from a pipe that the test writes.
class PipeInput : public testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(pipe2(fds_, O_CLOEXEC), 0); }
    void TearDown() override {
        close(fds_[0]);
        if (fds_[1] >= 0) close(fds_[1]);
    }
    void send(const std::string& bytes) { writeAll(fds_[1], bytes); }
    void closeWriter() {
        close(fds_[1]);
        fds_[1] = -1;
    }
    std::string readAll(ByteKeyboard& keyboard) {
        std::string got;
        while (const std::optional<Key> key = keyboard.readKey()) {
            EXPECT_EQ(key->kind, Key::Kind::Character);
            got += static_cast<char>(key->code);
        }
        return got;
    }

    SignalHub signals_;
    int fds_[2] = {-1, -1};
};

TEST_F(PipeInput, EveryByteIsTheKeyWithItsCode) {
    // Control bytes, NUL and the high half are keys like any other: the line
    // editor gives them their meaning.
    std::string bytes;
    for (int value = 0; value < 256; ++value) bytes += static_cast<char>(value);
    bytes += "12\r\n\x1b[A";
    send(bytes);
    closeWriter();
    ByteKeyboard keyboard(fds_[0], signals_);
    EXPECT_TRUE(keyboard.redirected());
    EXPECT_EQ(readAll(keyboard), bytes);
}

TEST_F(PipeInput, TheEndOfInputStaysTheEnd) {
    send("7");
    closeWriter();
    ByteKeyboard keyboard(fds_[0], signals_);
    EXPECT_EQ(keyboard.readKey(), Key::character('7'));
    EXPECT_EQ(keyboard.readKey(), std::nullopt);
    EXPECT_EQ(keyboard.readKey(), std::nullopt);
}

TEST_F(PipeInput, MoreThanOneBlockComesOutInOrder) {
    std::string bytes;
    for (int i = 0; i < 10000; ++i) bytes += static_cast<char>('a' + i % 26);
    ByteKeyboard keyboard(fds_[0], signals_);
    // More than a pipe holds at once would block this thread: send in parts.
    std::string got;
    for (std::size_t at = 0; at < bytes.size(); at += 1000) {
        send(bytes.substr(at, 1000));
        for (int i = 0; i < 1000; ++i) got += static_cast<char>(keyboard.readKey()->code);
    }
    EXPECT_EQ(got, bytes);
}

TEST_F(PipeInput, AKeyWaitsWhileBytesAreReadableOrBuffered) {
    ByteKeyboard keyboard(fds_[0], signals_);
    EXPECT_FALSE(keyboard.keyWaiting());
    send("ab");
    EXPECT_TRUE(keyboard.keyWaiting());
    EXPECT_EQ(keyboard.readKey(), Key::character('a'));
    EXPECT_TRUE(keyboard.keyWaiting()) << "the second byte is in the buffer now";
    EXPECT_EQ(keyboard.readKey(), Key::character('b'));
    EXPECT_FALSE(keyboard.keyWaiting());
}

TEST_F(PipeInput, DiscardDropsWhatIsBufferedAndWhatThePipeHoldsNow) {
    ByteKeyboard keyboard(fds_[0], signals_);
    send("abc");
    EXPECT_EQ(keyboard.readKey(), Key::character('a'));  // "bc" now buffered
    send("def");
    keyboard.discardTypeAhead();
    EXPECT_FALSE(keyboard.keyWaiting());
    send("x");
    EXPECT_EQ(keyboard.readKey(), Key::character('x'));
}

TEST_F(PipeInput, ATerminationSignalEndsTheWait) {
    ByteKeyboard keyboard(fds_[0], signals_);
    std::raise(SIGTERM);  // the pipe is empty: readKey would wait for ever
    try {
        keyboard.readKey();
        FAIL() << "the wait went on";
    } catch (const TerminationRequest& request) {
        EXPECT_EQ(request.signalNumber, SIGTERM);
        EXPECT_EQ(request.exitStatus, 143);
    }
}

TEST_F(PipeInput, AResizeIsServedAndTheWaitGoesOn) {
    ByteKeyboard keyboard(fds_[0], signals_);
    std::raise(SIGWINCH);
    send("k");
    EXPECT_EQ(keyboard.readKey(), Key::character('k'));
    EXPECT_FALSE(signals_.pending());
}

TEST(FileInput, DiscardKeepsTheFilesBytes) {
    // The bytes of a file are not typed ahead: discarding must not depend on
    // how much of the file has been read into the buffer.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const int fd = fileno(file);
    writeAll(fd, "abc");
    ASSERT_EQ(lseek(fd, 0, SEEK_SET), 0);
    SignalHub signals;
    ByteKeyboard keyboard(fd, signals);
    EXPECT_EQ(keyboard.readKey(), Key::character('a'));
    keyboard.discardTypeAhead();
    EXPECT_EQ(keyboard.readKey(), Key::character('b'));
    EXPECT_EQ(keyboard.readKey(), Key::character('c'));
    EXPECT_EQ(keyboard.readKey(), std::nullopt);
    std::fclose(file);
}

}  // namespace
}  // namespace kelvane
