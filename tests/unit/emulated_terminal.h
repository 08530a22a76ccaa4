/*
 * Runs terminal output through libvterm and lets a test read the resulting screen. Bytes enter by
 * feed(); cells and the cursor position are then asked of libvterm on each call, while visibility,
 * shape and bells are remembered from its callbacks. Callers count rows and columns from 1,
 * libvterm from 0, and the accessors convert.
 */
#pragma once

// A real terminal emulator (libvterm) that the unit tests feed the display's
// bytes into, to check what an operator would see rather than the bytes alone.

#include <vterm.h>

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvane::testing_terminal {

class EmulatedTerminal {
  public:
    EmulatedTerminal(int rows, int columns) : rows_(rows), columns_(columns) {
        vt_ = vterm_new(rows, columns);
        if (vt_ == nullptr) throw std::runtime_error("vterm_new failed");
        // Without this, the bytes of a multi-byte character would be taken one by one.
        vterm_set_utf8(vt_, 1);
        screen_ = vterm_obtain_screen(vt_);
        // Static because libvterm keeps the pointer, not a copy, so the table has to outlive the
        // constructor.
        static const VTermScreenCallbacks callbacks = {
            .damage = nullptr,
            .moverect = nullptr,
            .movecursor = nullptr,
            .settermprop = &EmulatedTerminal::onProperty,
            .bell = &EmulatedTerminal::onBell,
            .resize = nullptr,
            .sb_pushline = nullptr,
            .sb_popline = nullptr,
        };
        // The callbacks get this pointer back as their last argument, so the object has to stay at
        // its address; copying is deleted, which also prevents a double free.
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        // The screen needs a reset before its first input; 1 asks for a hard one, which clears it
        // too.
        vterm_screen_reset(screen_, 1);
        cursorVisible_ = true;
        cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    }
    // Frees the screen as well, since it belongs to the VTerm.
    ~EmulatedTerminal() { vterm_free(vt_); }
    EmulatedTerminal(const EmulatedTerminal&) = delete;
    EmulatedTerminal& operator=(const EmulatedTerminal&) = delete;

    void feed(std::string_view bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }

    /// The code point shown in a cell (rows and columns from 1); blank for empty.
    char32_t cell(int row, int column) const {
        VTermScreenCell content{};
        vterm_screen_get_cell(screen_, VTermPos{.row = row - 1, .col = column - 1}, &content);
        // Only the cell's first code point is returned; combining marks after it are dropped.
        return content.chars[0] == 0 ? U' ' : static_cast<char32_t>(content.chars[0]);
    }

    /// The row's text from a column on, ASCII cells only (others as '?').
    std::string text(int row, int column, int count) const {
        std::string out;
        for (int c = column; c < column + count; ++c) {
            const char32_t glyph = cell(row, c);
            out += glyph < 0x80 ? static_cast<char>(glyph) : '?';
        }
        return out;
    }

    int cursorRow() const { return cursor().row + 1; }
    int cursorColumn() const { return cursor().col + 1; }
    bool cursorVisible() const { return cursorVisible_; }
    int cursorShape() const { return cursorShape_; }
    int bells() const { return bells_; }
    int rows() const { return rows_; }
    int columns() const { return columns_; }

  private:
    VTermPos cursor() const {
        VTermPos pos{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
        return pos;
    }
    // Other properties are accepted and ignored; returning 1 tells libvterm the change was
    // handled. The property decides which member of the value union is valid.
    static int onProperty(VTermProp prop, VTermValue* value, void* self) {
        auto* terminal = static_cast<EmulatedTerminal*>(self);
        if (prop == VTERM_PROP_CURSORVISIBLE) terminal->cursorVisible_ = value->boolean != 0;
        if (prop == VTERM_PROP_CURSORSHAPE) terminal->cursorShape_ = value->number;
        return 1;
    }
    static int onBell(void* self) {
        ++static_cast<EmulatedTerminal*>(self)->bells_;
        return 1;
    }

    int rows_;
    int columns_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    bool cursorVisible_ = true;
    int cursorShape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
    int bells_ = 0;
};

}  // namespace kelvane::testing_terminal
