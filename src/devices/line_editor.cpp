#include "devices/line_editor.h"

#include <algorithm>

#include "devices/program_end_requests.h"

namespace kelvane {

namespace {

constexpr std::uint8_t kBlank = ' ';
constexpr int kLastTextRow = kScreenRows - 1;
constexpr std::size_t kTabWidth = 8;
constexpr std::size_t kRowWidth = static_cast<std::size_t>(kScreenColumns);

/// Ctrl-Left and Ctrl-Right move over words made of letters and digits.
bool isWordCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

}  // namespace

EditLine::EditLine(TextScreen& screen, Keyboard& keyboard) : screen_(screen), keyboard_(keyboard) {}

std::string EditLine::run(const std::source_location& site) {
    begin();
    for (;;) {
        // A redirected input gives no sign of what is still to come, so its
        // groups go in only when full or ended by a non-character.
        if (!keyboard_.redirected() && !keyboard_.keyWaiting()) putPending();
        const std::optional<Key> key = waitForKey();
        if (!key) {
            putPending();
            placeCursor();
            // The plain record shows the entry as far as it got, as the screen does.
            screen_.recordEntry(entry_);
            throw FatalError::at(error::kInputPastEndOfFile, site);
        }
        const KeyMeaning meaning = classifyKey(*key);
        switch (meaning.action) {
            case KeyAction::Character:
                if (pending_.size() == kGroupLimit) putPending();
                pending_.push_back(static_cast<char>(meaning.character));
                continue;
            case KeyAction::Ignored:
                continue;
            case KeyAction::Refused:
                putPending();
                screen_.beep();
                continue;
            case KeyAction::FunctionKey:
                putPending();
                continue;
            default:
                break;
        }
        putPending();
        if (endsInsertMode(meaning.action)) insertMode_ = false;
        if (meaning.action == KeyAction::EndEntry) break;
        perform(meaning.action);
    }
    // The cursor stands on the editing position; the line end goes from there.
    screen_.recordEntry(entry_);
    screen_.endLine();
    return entry_;
}

void EditLine::begin() {
    if (screen_.column() == kPastEndColumn) {
        // The prompt ended in column 80: the entry begins on the next row.
        screen_.putGlyph(kBlank);
        screen_.placeCursor(screen_.row(), 1);
    }
    startColumn_ = screen_.column();
    rows_.assign(1, screen_.row());
}

std::optional<Key> EditLine::waitForKey() {
    screen_.showCursor(insertMode_ ? CursorShape::Block : CursorShape::Underline);
    // Only a wait that blocks needs the screen brought up to date; keys typed
    // ahead are taken at once, and their echo goes out with the next wait.
    if (!keyboard_.keyWaiting()) screen_.present();
    std::optional<Key> key;
    try {
        key = keyboard_.readKey();
    } catch (...) {
        screen_.hideCursor();
        throw;
    }
    screen_.hideCursor();
    return key;
}

void EditLine::perform(KeyAction action) {
    switch (action) {
        case KeyAction::DeleteBefore:
            // At position 0 the first character goes, and the position stays.
            if (position_ > 0) {
                deleteRange(position_ - 1, 1);
            } else {
                deleteRange(0, 1);
            }
            break;
        case KeyAction::DeleteAt:
            deleteRange(position_, 1);
            break;
        case KeyAction::MoveLeft:
            if (position_ > 0) moveTo(position_ - 1);
            break;
        case KeyAction::MoveRight:
            if (position_ < entry_.size()) {
                moveTo(position_ + 1);
            } else {
                putCharacters(" ");
            }
            break;
        case KeyAction::MoveHome:
            moveTo(0);
            break;
        case KeyAction::MoveEnd:
            moveTo(entry_.size());
            break;
        case KeyAction::WordLeft:
            wordLeft();
            break;
        case KeyAction::WordRight:
            wordRight();
            break;
        case KeyAction::DeleteToEnd:
            deleteRange(position_, entry_.size() - position_);
            break;
        case KeyAction::EraseEntry:
            position_ = 0;
            deleteRange(0, entry_.size());
            break;
        case KeyAction::ToggleInsert:
            insertMode_ = !insertMode_;
            break;
        case KeyAction::Tab:
            // The count follows the position in the entry, not the screen column.
            putCharacters(std::string(kTabWidth - position_ % kTabWidth, ' '));
            break;
        case KeyAction::ToggleFunctionKeys:
            screen_.toggleFunctionKeyLine();
            break;
        case KeyAction::Break:
            // The report is written from the editing position.
            placeCursor();
            screen_.recordEntry(entry_);
            throw BreakRequest{};
        default:
            break;
    }
}

void EditLine::putCharacters(std::string_view group) {
    const std::size_t oldLength = entry_.size();
    const std::size_t newLength =
        insertMode_ ? oldLength + group.size() : std::max(oldLength, position_ + group.size());
    if (newLength > kEntryLimit) {
        screen_.beep();
        return;
    }
    if (insertMode_) {
        entry_.insert(position_, group);
    } else {
        entry_.replace(position_, std::min(group.size(), oldLength - position_), group);
    }
    const std::size_t from = position_;
    position_ += group.size();
    redisplay(from, oldLength);
}

void EditLine::putPending() {
    if (pending_.empty()) return;
    putCharacters(pending_);
    pending_.clear();
}

void EditLine::deleteRange(std::size_t from, std::size_t count) {
    if (from >= entry_.size() || count == 0) return;
    const std::size_t oldLength = entry_.size();
    entry_.erase(from, count);
    position_ = std::min(position_, from);
    redisplay(from, oldLength);
}

void EditLine::moveTo(std::size_t position) {
    position_ = position;
    placeCursor();
}

void EditLine::wordLeft() {
    std::size_t position = position_;
    while (position > 0 && !isWordCharacter(entry_[position - 1])) --position;
    while (position > 0 && isWordCharacter(entry_[position - 1])) --position;
    moveTo(position);
}

void EditLine::wordRight() {
    std::size_t position = position_;
    while (position < entry_.size() && isWordCharacter(entry_[position])) ++position;
    while (position < entry_.size() && !isWordCharacter(entry_[position])) ++position;
    moveTo(position);
}

void EditLine::redisplay(std::size_t from, std::size_t oldLength) {
    for (std::size_t index = from; index < entry_.size(); ++index) {
        writeAt(index, static_cast<std::uint8_t>(entry_[index]));
    }
    for (std::size_t index = entry_.size(); index < oldLength; ++index) writeAt(index, kBlank);
    placeCursor();
}

void EditLine::writeAt(std::size_t index, std::uint8_t code) {
    const ScreenPosition where = positionOf(index);
    screen_.placeCursor(where.row, where.column);
    screen_.putGlyph(code);
}

void EditLine::placeCursor() {
    const std::size_t offset = static_cast<std::size_t>(startColumn_ - 1) + position_;
    if (offset > 0 && offset % kRowWidth == 0) {
        // The cursor never rests just after column 80: what stands at the
        // editing position (a blank at the end) is written on the next row.
        writeAt(position_,
                position_ < entry_.size() ? static_cast<std::uint8_t>(entry_[position_]) : kBlank);
    }
    const ScreenPosition where = positionOf(position_);
    screen_.placeCursor(where.row, where.column);
}

EditLine::ScreenPosition EditLine::positionOf(std::size_t index) {
    const std::size_t offset = static_cast<std::size_t>(startColumn_ - 1) + index;
    const std::size_t row = offset / kRowWidth;
    while (rows_.size() <= row) addRow();
    return {rows_[row], static_cast<int>(offset % kRowWidth) + 1};
}

void EditLine::addRow() {
    const int last = rows_.back();
    if (last < kLastTextRow) {
        rows_.push_back(last + 1);
        return;
    }
    // Growing past the bottom of the text area scrolls it, and the rows of the
    // entry there move up with it; the bottom row never scrolls.
    screen_.scrollTextArea();
    for (int& row : rows_) {
        if (row <= kLastTextRow) --row;
    }
    rows_.push_back(kLastTextRow);
}

}  // namespace kelvane
