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

    // The label loop (label_commands.h) counts as scanner mode does and tells
    // the mode's log; the statements of each label stay here, each one call
    // at its place, so that a failure names its own.
    for (LabelLoop labels(services, count); labels.next();) {
        std::string data;
        // The data is typed on row 14: the previous entry stays there and is
        // typed over.
        screen.moveCursor(14, 26);
        services.input.readText("Please Enter Data ", PromptForm::Plain, data);
        // SendLabel: a printer failure is located at the label command's
        // statement.
        labels.send(data);
        screen.moveCursor(15, 51);
        screen.writeBlanks(15);
    }
    // The last label's job is looked at before the menu comes back.
    services.printer.finishLabels();
    services.modeLog.end();
}

}  // namespace kelvane
