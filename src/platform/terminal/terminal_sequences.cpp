/*
 * Builds the sequences that move and shape the cursor, choosing by byte count. cursorMove weighs
 * an absolute position against relative paths, each joined from a vertical and a horizontal part.
 * The frame is only read, so recording the new position is left to the caller.
 */
#include "platform/terminal/terminal_sequences.h"

#include <string>

namespace kelvane::sequences {
namespace {

// A count of 1 is left out as the default: one column right is ESC [ C, three bytes, and twelve
// take five.
std::string csi(int count, char final) {
    std::string out = "\x1b[";
    if (count != 1) out += std::to_string(count);
    out += final;
    return out;
}

std::string repeated(std::string_view unit, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += unit;
    return out;
}

// A tie keeps the first argument, so the order of the arguments matters.
std::string shorter(std::string a, std::string b) { return b.size() < a.size() ? b : a; }

/// Along the row. BS is one byte, but CUB wins from four columns on.
std::string horizontal(int from, int to) {
    if (to > from) return csi(to - from, 'C');
    if (to < from) return shorter(repeated("\b", from - to), csi(from - to, 'D'));
    return {};
}

/// Up or down the column. LF is only used in column 1, where a terminal that
/// turns it into CR LF lands on the same cell.
std::string vertical(int from, int to, bool inColumnOne) {
    if (to > from) {
        // IND takes two bytes a row: one or two rows go out as IND, three as CUD (four bytes
        // against six).
        std::string down = shorter(repeated(kIndex, to - from), csi(to - from, 'B'));
        if (inColumnOne) down = shorter(down, repeated("\n", to - from));
        return down;
    }
    if (to < from) return shorter(repeated(kReverseIndex, from - to), csi(from - to, 'A'));
    return {};
}

}  // namespace

std::string cursorPosition(int row, int column) {
    if (row == 1 && column == 1) return std::string(kHome);
    std::string out = "\x1b[" + std::to_string(row);
    // A missing column means 1, so row 5, column 1 is ESC [ 5 H.
    if (column != 1) out += ";" + std::to_string(column);
    out += 'H';
    return out;
}

std::string cursorMove(const TerminalFrame& frame, int row, int column) {
    if (!frame.positionKnown) return cursorPosition(row, column);
    if (frame.row == row && frame.column == column) return {};
    std::string best = cursorPosition(row, column);
    best = shorter(best,
                   vertical(frame.row, row, frame.column == 1) + horizontal(frame.column, column));
    if (frame.column != 1) {
        // After CR the cursor is in column 1, which makes LF usable: from row 5, column 40 to row
        // 6, column 1, CR LF takes two bytes where CUP takes four.
        best = shorter(best, "\r" + vertical(frame.row, row, true) + horizontal(1, column));
    }
    return best;
}

std::string_view cursorShape(CursorShape shape, CursorStyle style) {
    if (style == CursorStyle::LinuxConsole) {
        return shape == CursorShape::Block ? "\x1b[?4c" : "\x1b[?2c";
    }
    return shape == CursorShape::Block ? "\x1b[2 q" : "\x1b[4 q";
}

std::string_view defaultCursorShape(CursorStyle style) {
    return style == CursorStyle::LinuxConsole ? "\x1b[?0c" : "\x1b[0 q";
}

}  // namespace kelvane::sequences

namespace kelvane {

CursorStyle cursorStyleFor(std::string_view terminalType) {
    // The dash keeps out names that merely begin with "linux".
    const bool linux = terminalType == "linux" || terminalType.starts_with("linux-");
    return linux ? CursorStyle::LinuxConsole : CursorStyle::Decscusr;
}

}  // namespace kelvane
