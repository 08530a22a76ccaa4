#include "app/keyboard_mode.h"

#include "app/label_commands.h"
#include "app/label_count.h"
#include "app/screen_texts.h"

namespace kelvane {

void keyboardMode(Services& services, const std::string& dateText, const std::string& timeText) {
    TextScreen& screen = services.screen;
    screen.clearScreen();
    writeModeHeading(screen, dateText, timeText, "Keyboard Entry");

    screen.moveCursor(12, 26);
    const float count = readLabelCount(services, LabelMode::Keyboard,
                                       "How Many Barcodes To Print?  ", PromptForm::Plain);
    ModeLog& log = services.modeLog;

    // Kept exactly, as in scanner mode.
    const double limit = count;
    for (double counter = 1; counter <= limit; counter += 1) {
        std::string data;
        log.labelBegins(counter);
        // The previous entry stays on row 14 and is typed over.
        screen.moveCursor(14, 26);
        services.input.readText("Please Enter Data ", PromptForm::Plain, data);
        log.labelData(data);
        sendLabel(services.printer, data);
        log.labelSent();
        screen.moveCursor(15, 51);
        screen.writeBlanks(15);
    }
    // The last label's job is looked at before the menu comes back.
    services.printer.finishLabels();
    log.end();
}

}  // namespace kelvane
