#include "platform/system/non_blocking_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <functional>
#include <ostream>
#include <string>

#include "platform/system/end_bounded_output.h"

namespace kelvane {
namespace {

/// A descriptor the program is given and the far end that reads what is
/// written to it.
struct GivenOutput {
    int given = -1;
    int farEnd = -1;
};

GivenOutput pipeOutput() {
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) return {};
    return {ends[1], ends[0]};
}

GivenOutput ptySlaveOutput() {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
    return {slave, master};
}

/// The master as the output: opening its path again would make a new pty,
/// whose bytes no one reads.
GivenOutput ptyMasterOutput() {
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    // Raw, so that the slave reads the bytes without waiting for a line end.
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) return {};
    return {master, slave};
}

struct OutputKind {
    const char* name;
    std::function<GivenOutput()> make;
};

void PrintTo(const OutputKind& kind, std::ostream* out) { *out << kind.name; }

class NonBlockingWriterTest : public ::testing::TestWithParam<OutputKind> {};

// Whatever way the writer takes, the bytes reach the far end of the given
// descriptor, and that description (shared with the shell) stays blocking.
TEST_P(NonBlockingWriterTest, BytesReachTheGivenDescriptorsFarEnd) {
    const GivenOutput output = GetParam().make();
    ASSERT_GE(output.given, 0);
    {
        const NonBlockingWriter writer(output.given);
        ASSERT_EQ(writer.write("label", 5), 5);
        EXPECT_EQ(fcntl(output.given, F_GETFL) & O_NONBLOCK, 0);
    }
    pollfd ready{output.farEnd, POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 5000), 1) << "nothing reached the far end";
    std::array<char, 16> got{};
    const ssize_t n = read(output.farEnd, got.data(), got.size());
    EXPECT_EQ(std::string(got.data(), static_cast<std::size_t>(n > 0 ? n : 0)), "label");
    close(output.given);
    close(output.farEnd);
}

INSTANTIATE_TEST_SUITE_P(Outputs, NonBlockingWriterTest,
                         ::testing::Values(OutputKind{"Pipe", pipeOutput},
                                           OutputKind{"PtySlave", ptySlaveOutput},
                                           OutputKind{"PtyMaster", ptyMasterOutput}),
                         [](const auto& test) { return std::string(test.param.name); });

// A program killed while it writes to a descriptor that it cannot open again
// (here a pty master) leaves the description, shared with the shell, as it
// was: blocking. The child writes screens without end through the program's
// own output; it is killed at moments spread over its writes, each time with
// the far end reading, and the shared description is looked at after each.
TEST(NonBlockingWriterFallback, AKilledWriterNeverLeavesTheSharedDescriptionNonBlocking) {
    const GivenOutput output = ptyMasterOutput();
    ASSERT_GE(output.given, 0);
    ASSERT_EQ(fcntl(output.given, F_GETFL) & O_NONBLOCK, 0);
    const std::string screen(3000, 'x');
    std::array<char, 8192> drained{};
    const auto drain = [&](int timeoutMs) {
        pollfd ready{output.farEnd, POLLIN, 0};
        if (poll(&ready, 1, timeoutMs) > 0) {
            return read(output.farEnd, drained.data(), drained.size()) > 0;
        }
        return false;
    };
    constexpr int kKills = 300;
    int leftNonBlocking = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            EndBoundedOutput out(output.given, nullptr);
            while (out.write(screen)) {
            }
            _exit(1);
        }
        // The first bytes show the child writing; it is killed after up to
        // about 3 ms more of its output, read meanwhile.
        ASSERT_TRUE(drain(5000)) << "the child wrote nothing";
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kill * 10);
        while (std::chrono::steady_clock::now() < until) drain(0);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if ((fcntl(output.given, F_GETFL) & O_NONBLOCK) != 0) {
            ++leftNonBlocking;
            fcntl(output.given, F_SETFL, fcntl(output.given, F_GETFL) & ~O_NONBLOCK);
        }
        while (drain(0)) {
        }
    }
    EXPECT_EQ(leftNonBlocking, 0) << "of " << kKills << " kills";
    close(output.given);
    close(output.farEnd);
}

}  // namespace
}  // namespace kelvane
