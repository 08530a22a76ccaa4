/*
 * Brings a guest's console and the program's own screen into one form, `ConsoleText`, so that
 * tests can compare them line by line. `consoleCommand` and `parseConsole` belong together: the
 * parser accepts exactly the byte layout that the command's two reads produce, and a change to one
 * needs the other changed too.
 */
#include "machine/console_text.h"

#include <cstdint>
#include <cstring>
#include <sstream>
#include <stdexcept>

#include "platform/terminal/cp437.h"

namespace kelvane::machine {

bool ConsoleText::shows(int row, int column, const std::string& text) const {
    if (row < 1 || row > static_cast<int>(lines.size())) return false;
    const std::string& line = lines[static_cast<std::size_t>(row - 1)];
    // Cells to bytes: count characters up to the column.
    std::size_t at = 0;
    for (int cell = 1; cell < column && at < line.size(); ++cell) {
        // Steps over one whole character: continuation bytes have the form 10xxxxxx. With "é|" and
        // column 2, `at` goes from 0 to 2, past both bytes of the first cell.
        do {
            ++at;
        } while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80);
    }
    // `at` never exceeds the line's size, so `compare` cannot throw. A text that runs past the end
    // of the line is compared with the shorter rest and does not match.
    return line.compare(at, text.size(), text) == 0;
}

std::string ConsoleText::dump() const {
    std::ostringstream out;
    out << "console (" << rows << "x" << columns << "), cursor at row " << cursorRow << ", column "
        << cursorColumn << "\n";
    for (std::size_t row = 0; row < lines.size(); ++row) {
        out << (row + 1 < 10 ? " " : "") << row + 1 << " |" << lines[row] << "|\n";
    }
    return out.str();
}

std::string consoleCommand(int console) {
    const std::string n = std::to_string(console);
    // Only the four header bytes are taken from vcsa, since vcsu has no header of its own. A
    // failed first read stops the command with a status other than 0.
    return "head -c 4 /dev/vcsa" + n + " && cat /dev/vcsu" + n;
}

ConsoleText parseConsole(const std::string& bytes) {
    if (bytes.size() < 4) throw std::runtime_error("no console header");
    ConsoleText text;
    // The casts keep values above 127 from turning negative where `char` is signed. The header
    // gives the cursor's column before its row and counts both from 0, hence the added 1.
    text.rows = static_cast<unsigned char>(bytes[0]);
    text.columns = static_cast<unsigned char>(bytes[1]);
    text.cursorColumn = static_cast<unsigned char>(bytes[2]) + 1;
    text.cursorRow = static_cast<unsigned char>(bytes[3]) + 1;
    const std::size_t cells =
        static_cast<std::size_t>(text.rows) * static_cast<std::size_t>(text.columns);
    // A console of 25 rows and 80 columns has 2000 cells and so needs exactly 8004 bytes. This
    // check is what keeps the `memcpy` below inside the string.
    if (bytes.size() != 4 + 4 * cells) {
        throw std::runtime_error(
            "the console's characters are " + std::to_string(bytes.size() - 4) +
            " bytes, not four for each of " + std::to_string(cells) + " cells");
    }
    for (int row = 0; row < text.rows; ++row) {
        std::string line;
        for (int column = 0; column < text.columns; ++column) {
            std::uint32_t code = 0;
            std::memcpy(
                &code, bytes.data() + 4 + 4 * static_cast<std::size_t>(row * text.columns + column),
                4);
            // A cell that holds 0 becomes a space, so every cell still gives the line one visible
            // character.
            kelvane::appendUtf8(line, code == 0 ? U' ' : static_cast<char32_t>(code));
        }
        text.lines.push_back(line);
    }
    return text;
}

ConsoleText textOf(const e2e::Screen& screen) {
    ConsoleText text;
    text.rows = screen.rows();
    text.columns = screen.columns();
    text.cursorRow = screen.cursorRow();
    text.cursorColumn = screen.cursorColumn();
    for (int row = 1; row <= screen.rows(); ++row) text.lines.push_back(screen.rowText(row));
    return text;
}

}  // namespace kelvane::machine
