/*
 * Reads journal entries from JSON lines, then selects and prints them by field. parseJournal makes
 * the list, entriesWith narrows it and describe renders it; both of these read values through
 * field, which hides the shapes a value can have in the JSON.
 */
#include "station/journal_entries.h"

#include <sstream>

namespace kelvane::station {
namespace {

// An array that starts with an unsigned number is taken as bytes: [104,105] gives "hi". An array
// of strings or of arrays gives nothing here and is left to field.
std::optional<std::string> text(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_array() && !value.empty() && value.front().is_number_unsigned()) {
        std::string bytes;
        for (const auto& byte : value) bytes += static_cast<char>(byte.get<unsigned>());
        return bytes;
    }
    return std::nullopt;
}

}  // namespace

std::vector<JournalEntry> parseJournal(const std::string& lines) {
    std::vector<JournalEntry> entries;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        // A line that is not JSON makes parse throw, so a stray message in the output is not
        // skipped silently.
        entries.push_back(nlohmann::json::parse(line));
    }
    return entries;
}

std::optional<std::string> field(const JournalEntry& entry, std::string_view name) {
    const auto found = entry.find(std::string(name));
    if (found == entry.end()) return std::nullopt;
    if (const auto one = text(*found)) return one;
    // Given more than once: the first value.
    if (found->is_array() && !found->empty()) return text(found->front());
    return std::nullopt;
}

std::vector<JournalEntry> entriesWith(const std::vector<JournalEntry>& entries,
                                      const std::vector<FieldMatch>& matches) {
    std::vector<JournalEntry> found;
    for (const JournalEntry& entry : entries) {
        bool all = true;
        for (const auto& [name, value] : matches) {
            // An absent field is nullopt and equals no string, not even an empty one. With no
            // matches at all, every entry is kept.
            if (field(entry, name) != value) all = false;
        }
        if (all) found.push_back(entry);
    }
    return found;
}

std::string describe(const std::vector<JournalEntry>& entries) {
    std::ostringstream out;
    for (const JournalEntry& entry : entries) {
        out << "  " << field(entry, "MESSAGE").value_or("(no MESSAGE)");
        for (const auto& [name, value] : entry.items()) {
            // rfind from position 0 tests for the prefix alone.
            if (name.rfind("KELVANE_", 0) == 0) out << " " << name << "=" << value.dump();
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace kelvane::station
