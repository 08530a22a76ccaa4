/*
 * Asks the C library for the locale's character set and the kernel for the window size.
 */
#include "platform/terminal/terminal_environment.h"

#include <langinfo.h>
#include <sys/ioctl.h>

#include <clocale>
#include <cstring>

namespace kelvane {

bool localeIsUtf8() {
    // A program starts in the "C" locale, so nl_langinfo would ignore the environment without this
    // process-wide call.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

std::optional<TerminalSize> terminalSize(int fd) {
    winsize size{};
    if (ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return std::nullopt;
    }
    return TerminalSize{size.ws_row, size.ws_col};
}

}  // namespace kelvane
