#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interfaces/event_log.h"
#include "interfaces/printer_device.h"
#include "interfaces/signal_service.h"

namespace kelvane {

/// Why a printer setting cannot be used, for the settings' message.
struct FormProblem {
    /// What the setting expects ("socket://HOST[:PORT] with a port from 1 to
    /// 65535"), for "SETTING: expected WORDS, not 'VALUE'"; or, when
    /// `showValue` is false, the whole reason after "SETTING: ", for a value
    /// that must not be repeated.
    std::string words;
    bool showValue = true;
};

/// One form of the printer setting: how its settings begin, how the help and
/// the messages write it, its check and the device that it makes; or, for a
/// form that the program knows and does not print to, why it refuses it. A new
/// form is one row of the table, its device, the words for people and a test
/// row (docs/developing.md).
struct PrinterForm {
    /// How its settings begin; empty for the device file, which takes every
    /// setting that no other form takes.
    std::string_view scheme;
    /// The form as the help and the messages write it ("cups:QUEUE").
    std::string_view words;
    /// What it is, for the help.
    std::string_view about;
    /// Why a setting of this form is refused, the whole message after
    /// "SETTING: "; empty for a form that the program prints to. A refused form
    /// is in no list of the forms (the help, the messages, the completion, the
    /// package's question) and has neither a check nor a device.
    std::string_view refusal;
    /// A printer of the print system: its malformed settings are told the
    /// print system's forms.
    bool printSystem;
    /// Nothing when a setting of this form is well-formed.
    std::optional<FormProblem> (*check)(std::string_view setting);
    /// `log`, when given, hears how the print system's jobs ended.
    std::unique_ptr<PrinterDevice> (*make)(const std::string& setting, SignalService& signalService,
                                           int wakeFd, EventLog* log);

    bool refused() const { return !refusal.empty(); }
};

/// Every form, in the order in which the help and the messages list them; the
/// refused ones last.
std::span<const PrinterForm> printerForms();

/// The form that a setting is meant for (it may still be malformed).
const PrinterForm& printerFormOf(std::string_view setting);

/// The forms' words as a list reads: "A, B or C"; with `printSystemOnly`, the
/// print system's forms only. Refused forms are not among them.
std::string printerFormsText(bool printSystemOnly = false);

/// What a printer setting expects, for the message of a missing or empty one:
/// "a printer such as " and every form.
std::string printerSettingExpected();

}  // namespace kelvane
