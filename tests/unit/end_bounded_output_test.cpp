#include "platform/system/end_bounded_output.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace kelvane {
namespace {

/// Once the program is to end, a reader that takes nothing costs the output
/// its bytes, never the end: the write gives up, and the descriptor's flags
/// are as they were (it may be shared with the shell).
TEST(EndBoundedOutput, AFullPipeIsGivenUpOnceTheEndIsRequested) {
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    const std::string filler(65536, 'x');
    ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
    while (write(ends[1], filler.data(), filler.size()) > 0) {
    }
    ASSERT_EQ(fcntl(ends[1], F_SETFL, 0), 0);

    bool ending = false;
    EndBoundedOutput output(ends[1], [&] { return ending; });
    ending = true;
    EXPECT_FALSE(output.write("the end"));
    EXPECT_EQ(fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0);
    close(ends[0]);
    close(ends[1]);
}

/// The end asked while the output waits for room that never comes: the wake
/// pipe ends the wait whenever the request lands, before the wait or in it,
/// and the write gives up within its half second.
TEST(EndBoundedOutput, AnEndAskedWhileWaitingForRoomEndsTheWait) {
    std::array<int, 2> ends{};
    ASSERT_EQ(pipe2(ends.data(), O_CLOEXEC), 0);
    fcntl(ends[1], F_SETPIPE_SZ, 4096);
    std::array<int, 2> wake{};
    ASSERT_EQ(pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK), 0);
    std::atomic<bool> ending{false};
    EndBoundedOutput output(
        ends[1], [&] { return ending.load(); }, wake[0]);
    std::thread signal([&] {
        ending.store(true);
        const char byte = 0;
        ASSERT_EQ(write(wake[1], &byte, 1), 1);
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(output.write(std::string(65536, 'x')));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    signal.join();
    EXPECT_EQ(fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0) << "the given description is left alone";
    for (const int fd : {ends[0], ends[1], wake[0], wake[1]}) close(fd);
}

TEST(EndBoundedOutput, StoppedTerminalOutputIsStartedAgainAndNothingIsLost) {
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcflow(slave, TCOOFF), 0);
    EndBoundedOutput output(slave, [] { return true; });
    EXPECT_TRUE(output.write("leave"));
    pollfd ready{master, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1);
    std::array<char, 16> got{};
    const ssize_t n = read(master, got.data(), got.size());
    EXPECT_EQ(std::string(got.data(), static_cast<std::size_t>(n > 0 ? n : 0)), "leave");
    close(master);
    close(slave);
}

/// A terminal that the program cannot open again (here a pty master) whose
/// reader takes nothing more: the output waits in poll, never in a write, so
/// the end asked meanwhile, by a signal's wake byte, ends it within its half
/// second; the description shared with the shell stays blocking throughout.
TEST(EndBoundedOutput, AFullTerminalThatCannotBeOpenedAgainIsGivenUpAtTheEnd) {
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    ASSERT_EQ(openpty(&master, &slave, nullptr, &raw, nullptr), 0);
    std::array<int, 2> wake{};
    ASSERT_EQ(pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK), 0);
    std::atomic<bool> ending{false};
    EndBoundedOutput output(
        master, [&] { return ending.load(); }, wake[0]);
    std::thread signal([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ending.store(true);
        const char byte = 0;
        ASSERT_EQ(write(wake[1], &byte, 1), 1);
    });
    const auto start = std::chrono::steady_clock::now();
    // Far more than the pty holds: the reader never reads.
    EXPECT_FALSE(output.write(std::string(1 << 20, 'x')));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    signal.join();
    EXPECT_EQ(fcntl(master, F_GETFL) & O_NONBLOCK, 0) << "the given description is left alone";
    for (const int fd : {master, slave, wake[0], wake[1]}) close(fd);
}

}  // namespace
}  // namespace kelvane
