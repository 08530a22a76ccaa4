/*
 * Compares two termios values field by field and gathers the differences in one text, so a failure
 * reports them together and an empty text means success.
 */
#include "e2e/terminal_settings.h"

#include <sstream>
#include <string>

namespace kelvane::e2e {

::testing::AssertionResult sameTerminalSettings(const termios& expected, const termios& actual) {
    std::ostringstream differences;
    // Widening to unsigned long lets flags, speeds and control characters share one path; a cc_t
    // streamed directly would print as a character. A c_cc[6] changed from 1 to 0 reads "c_cc[6]:
    // 0x1 before, 0x0 after".
    auto compare = [&](const char* name, unsigned long want, unsigned long got) {
        if (want != got) {
            differences << "  " << name << ": 0x" << std::hex << want << " before, 0x" << got
                        << " after" << std::dec << "\n";
        }
    };
    compare("c_iflag", expected.c_iflag, actual.c_iflag);
    compare("c_oflag", expected.c_oflag, actual.c_oflag);
    compare("c_cflag", expected.c_cflag, actual.c_cflag);
    compare("c_lflag", expected.c_lflag, actual.c_lflag);
    compare("input speed", cfgetispeed(&expected), cfgetispeed(&actual));
    compare("output speed", cfgetospeed(&expected), cfgetospeed(&actual));
    for (std::size_t i = 0; i < NCCS; ++i) {
        const std::string name = "c_cc[" + std::to_string(i) + "]";
        compare(name.c_str(), expected.c_cc[i], actual.c_cc[i]);
    }
    if (differences.str().empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "terminal settings differ:\n" << differences.str();
}

}  // namespace kelvane::e2e
