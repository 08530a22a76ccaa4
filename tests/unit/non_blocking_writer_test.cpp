#include "platform/system/non_blocking_writer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <functional>
#include <ostream>
#include <string>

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

}  // namespace
}  // namespace kelvane
