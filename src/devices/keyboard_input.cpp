/*
 * Asks the operator for a number or a text and repeats the question until the entry converts. Each
 * attempt writes the prompt, runs a fresh EditLine and parses what it returns; a rejected entry
 * leads to the rejection lines and the prompt again. The caller's variables are written only on
 * acceptance, so a break or the end of the input, which leave as exceptions, keeps their old
 * values.
 */
#include "devices/keyboard_input.h"

#include <cstdint>

#include "devices/line_editor.h"
#include "runtime/parse_number.h"
#include "runtime/parse_text_field.h"

namespace kelvane {

namespace {

constexpr std::string_view kRedoFromStart = "Redo from start";

void writePrompt(TextScreen& screen, std::string_view prompt, PromptForm form) {
    // No line end before the prompt: a prompt that does not fit simply wraps.
    for (const char c : prompt) screen.putCharacter(static_cast<std::uint8_t>(c));
    if (form == PromptForm::Question) {
        screen.putCharacter('?');
        // EditLine starts the entry at the cursor: with the prompt "N" written from column 1, the
        // entry begins in column 4.
        screen.putCharacter(' ');
    }
}

/// The lines after a rejected entry; the prompt comes again below them.
void writeRejection(TextScreen& screen, Rejection rejection) {
    if (const std::string_view message = rejectionMessage(rejection); !message.empty()) {
        screen.endLine();
        screen.writeText(message, false);
    }
    screen.endLine();
    screen.writeText(kRedoFromStart, true);
}

}  // namespace

KeyboardInput::KeyboardInput(TextScreen& screen, Keyboard& keyboard)
    : screen_(screen), keyboard_(keyboard) {}

void KeyboardInput::readNumber(std::string_view prompt, PromptForm form, float& value,
                               std::source_location site) {
    std::string typed;
    // Without `site` here, the default argument would report the end of the input at this line
    // instead of the caller's statement.
    readNumber(prompt, form, value, typed, site);
}

void KeyboardInput::readNumber(std::string_view prompt, PromptForm form, float& value,
                               std::string& typed, std::source_location site) {
    for (;;) {
        writePrompt(screen_, prompt, form);
        std::string entry = EditLine(screen_, keyboard_).run(site);
        const NumberReading reading = parseNumber(entry);
        if (reading.accepted()) {
            value = reading.value;
            typed = std::move(entry);
            return;
        }
        writeRejection(screen_, reading.rejection);
    }
}

void KeyboardInput::readText(std::string_view prompt, PromptForm form, std::string& text,
                             std::source_location site) {
    for (;;) {
        writePrompt(screen_, prompt, form);
        if (std::optional<std::string> field =
                parseTextField(EditLine(screen_, keyboard_).run(site))) {
            text = std::move(*field);
            return;
        }
        // parseTextField returns no reason for a refusal, unlike parseNumber, so the rejection is
        // fixed.
        writeRejection(screen_, Rejection::Plain);
    }
}

}  // namespace kelvane
