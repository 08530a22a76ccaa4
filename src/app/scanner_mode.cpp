#include "app/scanner_mode.h"

#include "app/label_commands.h"
#include "app/label_count.h"
#include "app/screen_texts.h"

namespace kelvane {

void scannerMode(Services& services, const std::string& dateText, const std::string& timeText) {
    TextScreen& screen = services.screen;
    screen.clearScreen();
    // Opened before anything is drawn, so that a failure shows on an empty screen.
    services.scanner.openScanner(kScannerSettings, kScannerFileNumber);
    writeModeHeading(screen, dateText, timeText, "Scanner Input");

    screen.moveCursor(12, 25);
    const float count = readLabelCount(services, LabelMode::Scanner, "How Many Barcodes to Scan ",
                                       PromptForm::Question);

    // The label loop (label_commands.h) counts the labels exactly and tells
    // the mode's log of each; the statements of each label stay here, each
    // one call at its place, so that a failure names its own.
    //
    // A label: its number shown, its field read, the label sent, the field shown.
    for (LabelLoop labels(services, count); labels.next();) {
        std::string data;
        // The counter is shown in the single-precision display format.
        screen.moveCursor(14, 30);
        screen.writeText("Scan Converter ", false);
        screen.writeNumber(static_cast<float>(labels.counter()), true);
        data = services.scanner.readScannerField(kScannerFileNumber);
        // SendLabel: a printer failure is located at the label command's
        // statement.
        labels.send(data);
        screen.moveCursor(16, 21);
        screen.writeText("Barcode ", false);
        screen.writeText(data, false);
        screen.writeText(" Has Been Printed", true);
    }
    services.scanner.closeScanner(kScannerFileNumber);
    // The last label's job is looked at before the menu comes back.
    services.printer.finishLabels();
    services.modeLog.end();
}

}  // namespace kelvane
