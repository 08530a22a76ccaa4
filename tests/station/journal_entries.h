#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane::station {

/// One journal entry as `journalctl -o json` writes it.
using JournalEntry = nlohmann::json;

/// The entries of `journalctl -o json` output, one JSON object a line.
std::vector<JournalEntry> parseJournal(const std::string& lines);

/// A field's value as text: journalctl writes a field that is not valid UTF-8
/// as an array of byte values, and one given more than once as an array of those.
std::optional<std::string> field(const JournalEntry& entry, std::string_view name);

using FieldMatch = std::pair<std::string, std::string>;

/// The entries holding every field of `matches` with exactly that value.
std::vector<JournalEntry> entriesWith(const std::vector<JournalEntry>& entries,
                                      const std::vector<FieldMatch>& matches);

/// The entries' MESSAGE and KELVANE_* fields, for a failure message.
std::string describe(const std::vector<JournalEntry>& entries);

}  // namespace kelvane::station
