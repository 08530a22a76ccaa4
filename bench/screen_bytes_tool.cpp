// Bytes that the program sends to its terminal to draw each of its screens,
// counted on the pty's master between two screen states, and beside them what
// ncurses sends for the same text: drawn on a blank screen, and drawn over the
// screen that stood before.

#include <clocale>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "e2e/scanner_feed.h"
#include "ncurses_screen.h"

namespace {

using namespace kelvane;

/// The terminal type of the pty harness, which ncurses is given too.
constexpr const char* kTerminalType = "xterm-256color";

bench::ScreenText textOf(const e2e::Screen& screen) {
    bench::ScreenText text;
    for (int row = 1; row <= screen.rows(); ++row) text.rows.push_back(screen.rowText(row));
    text.cursorRow = screen.cursorRow();
    text.cursorColumn = screen.cursorColumn();
    text.cursorVisible = screen.cursorVisible();
    return text;
}

struct Figure {
    std::string name;
    double bytes = 0;
    bool fromUnknown = false;  ///< the first screen: nothing stood before it
    bench::ScreenText before;
    bench::ScreenText after;
};

/// Counts the bytes of each step of one run of the program.
class Run {
  public:
    explicit Run(const e2e::ProcessOptions& options) : program_(options) {}

    e2e::PtyProcess& program() { return program_; }

    /// Where the next figure's bytes start.
    void mark() {
        start_ = program_.screen().raw().size();
        before_ = textOf(program_.screen());
    }
    /// Sends keys and waits for their echo before the mark: the echo is not
    /// part of the screen that follows.
    void typeAndMark(const std::string& keys, int row, int column) {
        program_.send(keys);
        bench::require(program_.waitForCursor(row, column), "the echo of " + keys);
        mark();
    }
    void record(std::vector<Figure>& figures, const std::string& name, bool fromUnknown = false) {
        Figure figure{name, static_cast<double>(program_.screen().raw().size() - start_),
                      fromUnknown, before_, textOf(program_.screen())};
        figures.push_back(std::move(figure));
    }

  private:
    e2e::PtyProcess program_;
    std::size_t start_ = 0;
    bench::ScreenText before_;
};

// Where the screens put their prompts' entries.
constexpr int kMenuRow = 18;
constexpr int kMenuEntry = 54;
constexpr int kCountRow = 12;
constexpr int kScannerCountEntry = 53;
constexpr int kKeyboardCountEntry = 55;
constexpr int kDataRow = 14;
constexpr int kDataEntry = 44;
// Long enough that a screen after the pause is a write of its own.
constexpr int kPauseMs = 300;

void untilTitle(Run& run, std::vector<Figure>& figures, bool count) {
    bench::require(run.program().waitFor([](const e2e::Screen& s) { return !s.blank(16, 28, 47); },
                                         "the whole title screen"),
                   "title screen");
    if (count) run.record(figures, "title screen, from an unknown terminal", true);
    run.mark();
    bench::require(run.program().waitForCursor(kMenuRow, kMenuEntry), "menu prompt");
    if (count) run.record(figures, "main menu, after the title");
}

/// Scanner mode with two labels, back to the menu, the closing screen.
void scannerRun(std::vector<Figure>& figures) {
    e2e::ScannerPty scanner;
    Run run(bench::programOptions({"--scanner", scanner.path()}, kPauseMs));
    untilTitle(run, figures, true);

    run.typeAndMark("1", kMenuRow, kMenuEntry + 1);
    run.program().send("\r");
    bench::require(run.program().waitForCursor(kCountRow, kScannerCountEntry), "count prompt");
    run.record(figures, "scanner mode, after the menu");

    run.program().send("2");
    bench::require(run.program().waitForCursor(kCountRow, kScannerCountEntry + 1), "count echo");
    run.program().send("\r");
    bench::require(run.program().waitForText(14, 30, "Scan Converter  1"), "first label");
    run.mark();
    scanner.scan("ABC123\r");
    bench::require(run.program().waitFor(
                       [](const e2e::Screen& s) {
                           return s.shows(14, 30, "Scan Converter  2") &&
                                  s.shows(16, 21, "Barcode ABC123 Has Been Printed");
                       },
                       "the first label's report"),
                   "scanned label");
    run.record(figures, "a label in scanner mode (its report, the next number)");

    run.mark();
    scanner.scan("DEF456\r");
    bench::require(run.program().waitForCursor(kMenuRow, kMenuEntry), "menu after the mode");
    run.record(figures, "main menu, after scanner mode");

    run.typeAndMark("3", kMenuRow, kMenuEntry + 1);
    run.program().send("\r");
    bench::require(run.program().waitFor([](const e2e::Screen& s) { return !s.blank(17, 29, 47); },
                                         "the closing screen"),
                   "closing screen");
    run.record(figures, "closing screen, after the menu");
    run.program().waitForExit();
}

/// Keyboard mode with two labels, then option 4.
void keyboardRun(std::vector<Figure>& figures) {
    Run run(bench::programOptions({}, kPauseMs));
    untilTitle(run, figures, false);
    run.typeAndMark("2", kMenuRow, kMenuEntry + 1);
    run.program().send("\r");
    bench::require(run.program().waitForCursor(kCountRow, kKeyboardCountEntry), "count prompt");
    run.record(figures, "keyboard mode, after the menu");

    run.program().send("2");
    bench::require(run.program().waitForCursor(kCountRow, kKeyboardCountEntry + 1), "count echo");
    run.program().send("\r");
    bench::require(run.program().waitForCursor(kDataRow, kDataEntry), "data prompt");
    run.typeAndMark("ABC123", kDataRow, kDataEntry + 6);
    run.program().send("\r");
    bench::require(run.program().waitForCursor(kDataRow, kDataEntry), "the next data prompt");
    run.record(figures, "a label in keyboard mode (the prompt again)");

    run.program().send("DEF456\r");
    bench::require(run.program().waitForCursor(kMenuRow, kMenuEntry), "menu after the mode");
    run.program().send("4\r");
    run.program().waitForExit();
}

/// Keyboard mode with a printer that is not there: the report and the key wait.
void reportRun(std::vector<Figure>& figures) {
    Run run(bench::programOptions({"--printer", "/nonexistent/kelvane-bench-printer"}, kPauseMs));
    untilTitle(run, figures, false);
    run.program().send("2");
    bench::require(run.program().waitForCursor(kMenuRow, kMenuEntry + 1), "option echo");
    run.program().send("\r");
    bench::require(run.program().waitForCursor(kCountRow, kKeyboardCountEntry), "count prompt");
    run.program().send("1");
    bench::require(run.program().waitForCursor(kCountRow, kKeyboardCountEntry + 1), "count echo");
    run.program().send("\r");
    bench::require(run.program().waitForCursor(kDataRow, kDataEntry), "data prompt");
    run.typeAndMark("ABC123", kDataRow, kDataEntry + 6);
    run.program().send("\r");
    bench::require(run.program().waitForText(18, 1, "Hit any key to return to system"),
                   "the report");
    run.record(figures, "a report: printer unavailable, then the key wait");
    // The key wait drops keys that come during its short pause.
    while (!run.program().exitWithin(e2e::Timeout{100})) run.program().send(" ");
}

std::vector<Figure> measureOnce() {
    std::vector<Figure> figures;
    scannerRun(figures);
    keyboardRun(figures);
    reportRun(figures);
    return figures;
}

}  // namespace

int main(int argc, char** argv) {
    // ncurses takes the rows' UTF-8 as such only in a UTF-8 locale.
    std::setlocale(LC_ALL, "C.UTF-8");
    const int runs = bench::runsArgument(argc, argv, 3);
    std::vector<std::vector<Figure>> all;
    for (int run = 0; run < runs; ++run) all.push_back(measureOnce());

    for (std::size_t i = 0; i < all.front().size(); ++i) {
        std::vector<double> bytes;
        for (const auto& figures : all) bytes.push_back(figures[i].bytes);
        const Figure& figure = all.front()[i];

        // The screen's text as ncurses draws it: on a blank screen, and over
        // the screen before it.
        bench::NcursesScreen blank(kTerminalType);
        const std::size_t fromBlank = blank.draw(figure.after);
        std::string note = "ncurses " + std::to_string(fromBlank) + " on a blank screen";
        if (!figure.fromUnknown) {
            bench::NcursesScreen over(kTerminalType);
            over.draw(figure.before);
            note += ", " + std::to_string(over.draw(figure.after)) + " over the screen before";
        }
        note += "; median of " + std::to_string(runs) + " runs";
        bench::report("screen bytes: " + figure.name, bench::median(bytes), "bytes", note);
    }
    return 0;
}
