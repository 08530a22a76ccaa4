#include "app/label_commands.h"

#include "interfaces/ascii.h"

namespace kelvane {

namespace {

// The label printer's escape character, as the statements' text holds it.
constexpr char kEscapeCode = static_cast<char>(ascii::kEscape);
constexpr std::string_view kEsc{&kEscapeCode, 1};

}  // namespace

void sendLabel(PrinterPort& printer, std::string_view data) {
    // One call per statement, so that each has its own error location. The
    // boundaries let a printer that keeps jobs hold each label as one.
    printer.beginLabel(data);
    printer.printItems({kEsc, "Q066"}, false);
    printer.printItems({kEsc, "M02"}, false);
    printer.printItems({kEsc, "?3"}, false);
    printer.printItems({kEsc, "S2"}, false);
    printer.printItems({kEsc, "B"}, false);
    printer.printItems({kEsc, "A13", kEsc, "{", data, "}"}, true);
    printer.printItems({kEsc, "E"}, false);
    printer.printItems({kEsc, "P01"}, false);
    printer.endLabel();
}

bool LabelLoop::next() {
    counter_ += 1;
    // As "counter <= limit": a count that is not a number makes no label.
    if (!(counter_ <= limit_)) return false;
    services_.modeLog.labelBegins(counter_);
    return true;
}

void LabelLoop::send(std::string_view data) {
    services_.modeLog.labelData(data);
    sendLabel(services_.printer, data);
    services_.modeLog.labelSent();
}

}  // namespace kelvane
