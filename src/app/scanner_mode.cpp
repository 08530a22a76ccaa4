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
    ModeLog& log = services.modeLog;

    // The counter is kept exactly (a single-precision counter would stop
    // growing at 16777216 and never reach a larger count); it is shown in the
    // single-precision display format.
    const double limit = count;
    for (double counter = 1; counter <= limit; counter += 1) {
        std::string data;
        log.labelBegins(counter);
        screen.moveCursor(14, 30);
        screen.writeText("Scan Converter ", false);
        screen.writeNumber(static_cast<float>(counter), true);
        data = services.scanner.readScannerField(kScannerFileNumber);
        log.labelData(data);
        sendLabel(services.printer, data);
        log.labelSent();
        screen.moveCursor(16, 21);
        screen.writeText("Barcode ", false);
        screen.writeText(data, false);
        screen.writeText(" Has Been Printed", true);
    }
    services.scanner.closeScanner(kScannerFileNumber);
    // The last label's job is looked at before the menu comes back.
    services.printer.finishLabels();
    log.end();
}

}  // namespace kelvane
