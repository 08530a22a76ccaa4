/*
 * Turns the program's terminal output into a grid of cells that a test can query. feed hands the
 * bytes to libvterm, which calls onSetTermProp, onBell and onOutput while it parses, so the
 * cursor, bell and reply fields are current when feed returns. Cell queries go through cellAt,
 * where positions counted from 1 become libvterm's, counted from 0. Replies pile up until
 * takeReplies hands them over.
 */
#include "e2e/terminal_screen.h"

#include <sstream>
#include <stdexcept>

namespace kelvane::e2e {
namespace {

// The lead byte tells the length, and each byte after it carries six bits. U+00E9 takes the
// two-byte branch: 0xC0 | 3 gives 0xC3, then 0x80 | 0x29 gives 0xA9.
void appendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

int characterCount(std::string_view utf8) {
    int count = 0;
    for (const char byte : utf8) {
        // Continuation bytes belong to the character before them.
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
    }
    return count;
}

std::string_view shapeName(CursorShape shape) {
    switch (shape) {
        case CursorShape::Block:
            return "block";
        case CursorShape::Underline:
            return "underline";
        case CursorShape::BarLeft:
            return "bar";
    }
    return "?";
}

Screen::Screen(int rows, int columns) : rows_(rows), columns_(columns) {
    vt_ = vterm_new(rows, columns);
    if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vt_, 1);
    // libvterm keeps `this` for its callbacks, so the object must stay at one address for as long
    // as vt_ lives.
    vterm_output_set_callback(vt_, &Screen::onOutput, this);
    screen_ = vterm_obtain_screen(vt_);
    // So that a switch to the alternate screen is seen as one.
    vterm_screen_enable_altscreen(screen_, 1);
    // Static because libvterm keeps a pointer to this table, not a copy of it.
    static const VTermScreenCallbacks callbacks = {
        .damage = nullptr,
        .moverect = nullptr,
        .movecursor = nullptr,
        .settermprop = &Screen::onSetTermProp,
        .bell = &Screen::onBell,
        .resize = nullptr,
        .sb_pushline = nullptr,
        .sb_popline = nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // The reset follows the installation of the callbacks, so the cursor defaults it reports reach
    // cursorVisible_ and cursorShape_.
    vterm_screen_reset(screen_, 1);
    // The reset reports its own defaults; only the program's requests count.
    usedAlternateScreen_ = false;
}

Screen::~Screen() { vterm_free(vt_); }

void Screen::feed(std::string_view bytes) {
    raw_.append(bytes);
    // libvterm keeps its parser state between calls, so an escape sequence or a UTF-8 character
    // may be split across two feeds.
    vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string Screen::takeReplies() {
    std::string replies;
    // The swap leaves replies_ empty, so a reply is handed out once.
    replies.swap(replies_);
    return replies;
}

VTermScreenCell Screen::cellAt(int row, int column) const {
    VTermScreenCell cell{};
    if (row < 1 || row > rows_ || column < 1 || column > columns_) {
        throw std::out_of_range("no cell at row " + std::to_string(row) + ", column " +
                                std::to_string(column));
    }
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

std::string Screen::cell(int row, int column) const {
    const VTermScreenCell cell = cellAt(row, column);
    if (cell.chars[0] == 0) return " ";
    std::string text;
    // A cell can hold a base character followed by combining marks; a zero ends the list unless
    // the array is full.
    for (const std::uint32_t code : cell.chars) {
        if (code == 0) break;
        appendUtf8(text, code);
    }
    return text;
}

std::string Screen::text(int row, int column, int count) const {
    std::string out;
    // Columns past the right edge are cut off without an error, whereas a start column below 1
    // throws from cellAt.
    for (int c = column; c < column + count && c <= columns_; ++c) out += cell(row, c);
    return out;
}

std::string Screen::rowText(int row) const { return text(row, 1, columns_); }

bool Screen::blank(int row, int fromColumn, int toColumn) const {
    // An empty range, with `fromColumn` past `toColumn`, counts as blank.
    for (int c = fromColumn; c <= toColumn; ++c) {
        if (cell(row, c) != " ") return false;
    }
    return true;
}

bool Screen::shows(int row, int column, std::string_view expected) const {
    const int count = characterCount(expected);
    // On 80 columns, 3 characters from column 78 end at column 80 and fit; 4 would need column 81,
    // so the answer is false.
    if (column + count - 1 > columns_) return false;
    return text(row, column, count) == expected;
}

int Screen::cursorRow() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

int Screen::cursorColumn() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

std::string Screen::dump() const {
    std::ostringstream out;
    out << "screen (" << rows_ << "x" << columns_ << "), cursor at row " << cursorRow()
        << ", column " << cursorColumn() << (cursorVisible_ ? ", shown as " : ", hidden, ")
        << shapeName(cursorShape_) << ", bells " << bells_
        << (usedAlternateScreen_ ? ", alternate screen used" : "") << "\n";
    out << "     ";
    for (int c = 1; c <= columns_; ++c) out << (c % 10 == 0 ? char('0' + (c / 10) % 10) : ' ');
    out << "\n     ";
    for (int c = 1; c <= columns_; ++c) out << char('0' + c % 10);
    out << "\n";
    for (int r = 1; r <= rows_; ++r) {
        out << (r < 10 ? " " : "") << r << " |" << rowText(r) << "|\n";
    }
    return out.str();
}

int Screen::onSetTermProp(VTermProp prop, VTermValue* value, void* self) {
    auto& screen = *static_cast<Screen*>(self);
    switch (prop) {
        case VTERM_PROP_CURSORVISIBLE:
            screen.cursorVisible_ = value->boolean != 0;
            break;
        case VTERM_PROP_CURSORSHAPE:
            // A shape number other than underline or left bar is taken as a block.
            screen.cursorShape_ =
                value->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::Underline
                : value->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::BarLeft
                                                                   : CursorShape::Block;
            break;
        case VTERM_PROP_ALTSCREEN:
            // Leaving the alternate screen does not clear the flag, so a program that has switched
            // back still counts as having used it.
            if (value->boolean != 0) screen.usedAlternateScreen_ = true;
            break;
        default:
            break;
    }
    // Returning 0 would tell libvterm that the property was refused, and it would not store the
    // new value.
    return 1;
}

int Screen::onBell(void* self) {
    ++static_cast<Screen*>(self)->bells_;
    return 1;
}

void Screen::onOutput(const char* bytes, std::size_t length, void* self) {
    static_cast<Screen*>(self)->replies_.append(bytes, length);
}

}  // namespace kelvane::e2e
