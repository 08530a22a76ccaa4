/*
 * Drives the program through its pty to the menu and on to the data prompt, waiting for each
 * prompt before the next keys are sent.
 */
#include "e2e/keyboard_mode.h"

#include "e2e/menu_screen.h"

namespace kelvane::e2e {

std::unique_ptr<PtyProcess> startAtMenu(const ProcessOptions& options) {
    auto program = std::make_unique<PtyProcess>(options);
    // EXPECT only records a failure, so the caller gets the program even when the menu has not
    // shown.
    EXPECT_TRUE(program->waitForText(kPromptRow, 25, kMenuPrompt));
    EXPECT_TRUE(program->waitForCursor(kPromptRow, kEntryColumn));
    return program;
}

::testing::AssertionResult enterKeyboardMode(PtyProcess& program, const std::string& count) {
    program.send("2\r");
    if (auto shown = program.waitForText(12, 26, kPrintCountPrompt); !shown) return shown;
    program.send(count + "\r");
    if (auto shown = program.waitForText(kDataRow, 26, kDataPrompt); !shown) return shown;
    return program.waitForCursor(kDataRow, kDataColumn);
}

}  // namespace kelvane::e2e
