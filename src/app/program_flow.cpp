/*
 * Runs the program from the title screen to its end. titleScreen pauses and enters mainLoop, which
 * draws the menu and reads an option before each turn. Options 1 and 2 run a mode with the date
 * and time texts of the menu just drawn, then return to a fresh menu. Option 3 shows the closing
 * screen, and every regular end is a thrown NormalEnd, so callers must let it pass.
 */
#include "app/program_flow.h"

#include <array>
#include <string_view>

#include "app/keyboard_mode.h"
#include "app/scanner_mode.h"
#include "app/screen_texts.h"
#include "devices/program_end_requests.h"

namespace kelvane {

namespace {

// The credit lines keep the widths of the old screens: 18, 19 and 20 characters
// on the title screen, 15, 17 and 19 on the closing screen.
constexpr std::string_view kTitleCreditLabel = "    Written By    ";
constexpr std::string_view kTitleCreditName = "The Kelvane Project";
constexpr std::string_view kTitleCreditRights = "(C) 2026 Kelvane Co.";
constexpr std::string_view kClosingCreditLabel = "   Written By  ";
constexpr std::string_view kClosingCreditName = " Kelvane Project ";
constexpr std::string_view kClosingCreditRights = "All Rights Reserved";

// Only the texts: the meaning of each number is set in mainLoop, so the two must be changed
// together.
constexpr std::array<std::string_view, 3> kMenuLines = {
    "1  Print Barcodes Using Scanner",
    "2  Print Barcodes Using Keyboard",
    "3  Exit Program",
};

// Accepted by selectOption although the menu lists three options. It leaves mainLoop, and
// titleScreen then ends the program without the closing screen.
constexpr float kLeaveOption = 4;

[[noreturn]] void endProgram() { throw NormalEnd{}; }

}  // namespace

void titleScreen(Services& services) {
    TextScreen& screen = services.screen;
    screen.clearScreen();
    writeLineAt(screen, 8, 28, kTitleLine);
    writeLineAt(screen, 10, 28, kVersionLine);
    writeLineAt(screen, 12, 28, kTitleCreditLabel);
    writeLineAt(screen, 14, 28, kTitleCreditName);
    writeLineAt(screen, 16, 28, kTitleCreditRights);
    pauseCount(services);
    mainLoop(services);
    endProgram();
}

void mainLoop(Services& services) {
    float option = 0;
    std::string dateText;
    std::string timeText;
    mainMenu(services, dateText, timeText);
    selectOption(services, option);
    // Exact comparison works on these floats because whole numbers this small have exact float
    // values.
    while (option != kLeaveOption) {
        // The mark stays when a mode ends the program (its report, the end):
        // only the menu is a place where the kiosk may be restarted.
        if (option == 1) {
            services.modeMarker.modeEntered();
            scannerMode(services, dateText, timeText);
            services.modeMarker.modeLeft();
        } else if (option == 2) {
            services.modeMarker.modeEntered();
            keyboardMode(services, dateText, timeText);
            services.modeMarker.modeLeft();
        } else if (option == 3) {
            closingScreen(services, option);
        }
        // Any other value in range (2.5, say) just shows the menu again.
        mainMenu(services, dateText, timeText);
        selectOption(services, option);
    }
}

void mainMenu(Services& services, std::string& dateText, std::string& timeText) {
    TextScreen& screen = services.screen;
    screen.clearScreen();
    // Handed back to the caller, so a mode's heading shows the time at which the menu was drawn,
    // not the time the mode began.
    dateText = screen.dateText();
    timeText = screen.timeText();
    writeHeaderLine(screen, dateText, timeText);
    writeLineAt(screen, 2, 29, kTitleLine);
    writeLineAt(screen, 3, 29, kVersionLine);
    writeLineAt(screen, 9, 30, "    Main Menu");
    writeLineAt(screen, 10, 30, "    ---------");
    int row = 12;
    for (const std::string_view line : kMenuLines) writeLineAt(screen, row++, 23, line);
}

void selectOption(Services& services, float& option) {
    TextScreen& screen = services.screen;
    screen.moveCursor(18, 25);
    services.input.readNumber("Please Select Desired Option ", PromptForm::Plain, option);
    // Both bounds are allowed: 0.5 and 4.5 are asked for again, while 1, 2.5 and 4 pass.
    while (option < 1 || option > 4) {
        for (int bell = 0; bell < 4; ++bell) screen.beep();
        writeLineAt(screen, 20, 23, "Oprtion Out of Range, Please Reenter");
        screen.moveCursor(18, 52);
        screen.writeBlanks(3);
        screen.moveCursor(18, 52);
        services.input.readNumber("", PromptForm::Plain, option);
        // The 36 blanks match the message's length. It is erased after each new entry and written
        // again if that one is out of range too.
        screen.moveCursor(20, 23);
        screen.writeBlanks(36);
    }
}

void closingScreen(Services& services, float& option) {
    TextScreen& screen = services.screen;
    option = kLeaveOption;
    screen.clearScreen();
    writeLineAt(screen, 8, 29, "Thank You For Using");
    writeLineAt(screen, 10, 29, kTitleLine);
    writeLineAt(screen, 12, 29, "    Version 1.1");
    writeLineAt(screen, 14, 29, kClosingCreditLabel);
    writeLineAt(screen, 15, 29, kClosingCreditName);
    writeLineAt(screen, 17, 29, kClosingCreditRights);
    pauseCount(services);
    endProgram();
}

// The screen is presented before the sleep, so that the texts just written are up while the pause
// runs.
void pauseCount(Services& services) {
    // The old program counted to 12000; here the pause is a sleep of the set length.
    services.screen.present();
    services.clock.pause(services.pauseLength);
}

}  // namespace kelvane
