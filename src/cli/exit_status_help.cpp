/*
 * Builds the exit status block of the help as one string. Statuses below the first runtime error
 * come first, then the errors, then the remaining statuses, so the numbers rise only while both
 * tables are kept in order. Errors go two to a line where the widths allow, and otherwise through
 * the same word wrapping as the other statuses.
 */
#include "cli/exit_status_help.h"

#include "runtime/runtime_errors.h"

namespace kelvane {

namespace {

constexpr std::string_view kIndent = "  ";
constexpr std::size_t kNumberWidth = 5;   // "129  "
constexpr std::size_t kColumnWidth = 32;  // the first of two errors on a line, padded
constexpr std::size_t kWidth = 79;

// A status padded to the width of the numbers: "24   ".
std::string numberCell(int number) {
    // A three-digit status leaves two blanks before its words; resize would cut a number longer
    // than the cell.
    std::string text = std::to_string(number);
    text.resize(kNumberWidth, ' ');
    return text;
}

std::string errorWords(const RuntimeError& error) {
    std::string words(error.message);
    if (!error.helpNote.empty()) words.append(" (").append(error.helpNote).append(")");
    return words;
}

// A status on a line of its own, its words broken before the 80th column and
// carried on below them.
void appendWrapped(std::string& help, int number, std::string_view words) {
    const std::string start = std::string(kIndent) + numberCell(number);
    std::string line = start;
    while (!words.empty()) {
        const std::size_t end = words.find(' ');
        const std::string_view word = words.substr(0, end);
        words = end == std::string_view::npos ? std::string_view() : words.substr(end + 1);
        const bool lineStart = line.size() == start.size();
        // The blank before the word is counted too. With 70 columns used, a word of 8 still fits
        // (70 + 1 + 8 = 79) and one of 9 moves down. A word too long for any line is not cut.
        if (!lineStart && line.size() + 1 + word.size() > kWidth) {
            help.append(line).append("\n");
            line.assign(start.size(), ' ');
        } else if (!lineStart) {
            line += ' ';
        }
        line += word;
    }
    help.append(line).append("\n");
}

}  // namespace

std::string exitStatusHelp() {
    std::string help = "Exit status:\n";
    const auto others = [&help](bool beforeErrors) {
        for (const ExitStatusNote& note : kOtherExitStatuses) {
            // The first error's number divides the notes, so the error table must not be empty and
            // must begin with its lowest number.
            if ((note.status < kRuntimeErrors.front().number) == beforeErrors) {
                appendWrapped(help, note.status, note.words);
            }
        }
    };
    others(true);
    for (std::size_t i = 0; i < kRuntimeErrors.size(); ++i) {
        const std::string left =
            numberCell(kRuntimeErrors[i].number) + errorWords(kRuntimeErrors[i]);
        const std::string right =
            i + 1 < kRuntimeErrors.size()
                ? numberCell(kRuntimeErrors[i + 1].number) + errorWords(kRuntimeErrors[i + 1])
                : std::string();
        // A left cell of 32 would leave no blank before the right one, and the right cell may take
        // 45 columns (2 + 32 + 45 = 79). When the pair fails, just the left error is written and
        // the right one becomes the left of the next try.
        if (right.empty() || left.size() >= kColumnWidth ||
            kIndent.size() + kColumnWidth + right.size() > kWidth) {
            appendWrapped(help, kRuntimeErrors[i].number, errorWords(kRuntimeErrors[i]));
            continue;
        }
        std::string line = left;
        line.resize(kColumnWidth, ' ');
        help.append(kIndent).append(line).append(right).append("\n");
        // The right error is written already; with the loop's own step this moves on by two.
        ++i;
    }
    others(false);
    return help;
}

}  // namespace kelvane
