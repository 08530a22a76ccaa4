/*
 * Maps an error number to its fixed text; the numbers are those the help lists as exit statuses
 * for errors, and the returned views point to literals, so they stay valid.
 */
#include "devices/error_messages.h"

namespace kelvane {

std::string_view errorMessage(int number) {
    switch (number) {
        case 5:
            return "Illegal function call";
        case 7:
            return "Out of memory";
        case 14:
            return "Out of string space";
        case 24:
            return "Device timeout";
        case 25:
            return "Device fault";
        case 27:
            return "Out of paper";
        case 57:
            return "Device I/O error";
        case 62:
            return "Input past end of file";
        case 68:
            return "Device unavailable";
        case 69:
            return "Communication-buffer overflow";
        case 70:
            return "Permission denied";
        // 0 lands here too, so callers must handle success before asking for a text.
        default:
            return "Unprintable error";
    }
}

}  // namespace kelvane
