#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <string_view>

#include "devices/before_wait.h"
#include "interfaces/clock.h"
#include "interfaces/display.h"
#include "interfaces/screen_image.h"

namespace kelvane {

/// The 25x80 text screen with its cursor: where every character lands, when a
/// line end happens and what scrolls. Shows itself through a Display.
class TextScreen : public BeforeWait {
  public:
    TextScreen(Display& display, Clock& clock);

    // The application's operations.
    void clearScreen();
    /// Row 1 to 24 (25 while the function-key line is off), column 1 to 80;
    /// anything else is fatal error 5 at `site`, with nothing changed.
    void moveCursor(int row, int column,
                    std::source_location site = std::source_location::current());
    /// One character code by the character rule (control codes act).
    void putCharacter(std::uint8_t code);
    /// The fit rule, the text by the character rule, then a line end if asked.
    void writeText(std::string_view text, bool lineEnd);
    /// (count modulo 80) blanks by the character rule; none for count <= 0.
    void writeBlanks(int count);
    /// The number in its display format, written as writeText writes.
    void writeNumber(float value, bool lineEnd);
    void endLine();
    void beep();
    void toggleFunctionKeyLine();
    bool functionKeyLine() const { return functionKeyLine_; }
    std::string dateText();
    std::string timeText();

    // For the line input.
    void showCursor(CursorShape shape);
    void hideCursor();
    /// Shows the code as its glyph at the cursor, never as a control code, and
    /// advances like a printable character (past the end of the row, then the
    /// next row with scrolling).
    void putGlyph(std::uint8_t code);
    /// Puts the cursor on a cell without the application's range check; used
    /// to put the cursor back onto the editing position.
    void placeCursor(int row, int column);
    /// Scrolls the text area up by one row as a line end on row 24 does,
    /// without moving the cursor.
    void scrollTextArea();
    /// Adds an accepted entry to the plain record of the output.
    void recordEntry(std::string_view entry);

    // For the end of the program.
    /// Writes like a teletype: CR to column 1, LF one row down and, on the
    /// bottom row, all 25 rows scroll up; other codes are shown at the cursor.
    void writeTeletype(std::string_view text);

    int row() const { return image_.cursorRow; }
    int column() const { return image_.cursorColumn; }
    const ScreenImage& image() const { return image_; }

    /// Brings the display up to date (one write). Called before every wait.
    void present();
    void beforeWait() override { present(); }

  private:
    /// Whether a shown character goes into the plain record.
    enum class Record : bool { No, Yes };

    /// Steps 2 and 3 of the character rule: a line end first when past the end
    /// of the row, then the code into the cell at the cursor.
    void showAtCursor(std::uint8_t code, Record record);
    /// The action of a control code of the character rule; false for a code
    /// that is shown as a character.
    bool actOnControlCode(std::uint8_t code);
    void tabToNextStop();
    /// The line end without its record: column 1 of the next row, scrolling.
    void moveToNextLine();
    void setCursorRow(int row);
    void drawBottomRow();
    void blankRow(int row);
    void scrollWholeScreen();

    /// A shown character and the column of its cell.
    void recordCharacter(std::uint8_t code, int column);
    void recordLineEnd();
    /// A move to another row ends the record's line, unless it is empty.
    void recordRowChange();

    Display& display_;
    Clock& clock_;
    ScreenImage image_;
    bool functionKeyLine_ = false;
    bool recordedSinceLineEnd_ = false;
    /// How far the record's line has got, in columns: a character recorded for
    /// a cell further right is set apart by blanks up to its column.
    int recordEnd_ = 1;
};

}  // namespace kelvane
