// Random printer statements through the printer port. Checks the line rules
// on the bytes the printer gets: every CR is followed by LF, no line runs
// past 80 columns, the port's column is the one the bytes give, and the
// items' bytes all arrive in order.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "devices/printer_port.h"

namespace {

using kelvane::BeforeWait;
using kelvane::PrinterDevice;
using kelvane::PrinterPort;
using kelvane::PrinterResult;

class RecordingPrinter : public PrinterDevice {
  public:
    PrinterResult open() override { return PrinterResult{}; }
    PrinterResult writeByte(std::uint8_t byte) override {
        bytes.push_back(static_cast<char>(byte));
        return PrinterResult{};
    }
    void close() override {}
    std::string bytes;
};

class NoScreen : public BeforeWait {
  public:
    void beforeWait() override {}
};

void check(bool holds) {
    if (!holds) std::abort();
}

/// The column that a stream of printer bytes leaves, checking on the way
/// that the line never passes the width and that a full line ends at once.
std::uint8_t replayColumn(std::string_view bytes) {
    unsigned column = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(bytes[i]);
        if (b == '\r') {
            check(i + 1 < bytes.size() && bytes[i + 1] == '\n');
            column = 0;
        } else if (b == 8) {
            if (column > 0) --column;
        } else if (b >= 32) {
            ++column;
            check(column <= PrinterPort::kPrinterWidth);
            if (column == PrinterPort::kPrinterWidth) {
                check(bytes.substr(i + 1, 2) == "\r\n");
            }
        }
    }
    return static_cast<std::uint8_t>(column);
}

/// The bytes without their CRs and without the LF that each CR brings.
std::string withoutLineEnds(std::string_view bytes, bool crBringsLf) {
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r') {
            if (crBringsLf) ++i;
            continue;
        }
        out.push_back(bytes[i]);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RecordingPrinter printer;
    NoScreen screen;
    PrinterPort port(printer, screen);
    std::string sent;  // every item byte, in order

    std::size_t at = 0;
    while (at < size) {
        // A statement: one byte with the line end (bit 7) and the item count,
        // then each item as a length byte and its bytes.
        const std::uint8_t head = data[at++];
        const bool lineEnd = (head & 0x80) != 0;
        const std::size_t itemCount = head & 0x07;
        std::vector<std::string_view> items;
        for (std::size_t n = 0; n < itemCount && at < size; ++n) {
            const std::size_t wanted = data[at++];
            const std::size_t length = std::min(wanted, size - at);
            items.emplace_back(reinterpret_cast<const char*>(data + at), length);
            at += length;
        }
        for (const std::string_view item : items) sent += item;
        port.printItems(std::span<const std::string_view>(items), lineEnd);
        check(port.column() == replayColumn(printer.bytes));
    }
    check(withoutLineEnds(printer.bytes, true) == withoutLineEnds(sent, false));
    return 0;
}
