// The key table of docs/keys.md against the KEYS section of the manual page:
// the same keys, in the same order, with the same control keys and the same
// meaning, so that the guide and the reference cannot drift apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {
namespace {

struct KeyEntry {
    std::string keys;     ///< "Left, Right (Ctrl-], Ctrl-\)": the keys, then the control keys
    std::string meaning;  ///< what the keys do, as one line

    bool operator==(const KeyEntry&) const = default;
};

std::string readFile(const char* path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        lines.emplace_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

void replaceAll(std::string& text, std::string_view what, std::string_view with) {
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

// The text of one roff line: a font macro's arguments joined (quotes taken
// off), the escapes the page uses written out.
std::string roffText(const std::string& line) {
    std::string text;
    if (line.starts_with(".")) {
        const std::size_t space = line.find(' ');
        if (space == std::string::npos) return {};
        // .B and .I set their arguments apart by blanks; .BR, .IR and the
        // others alternate fonts and join them.
        const std::string macro = line.substr(1, space - 1);
        const bool spaced = macro == "B" || macro == "I";
        std::vector<std::string> arguments;
        bool quoted = false;
        bool inArgument = false;
        for (const char c : line.substr(space + 1)) {
            if (c == '"') {
                if (!inArgument) arguments.emplace_back();
                inArgument = true;
                quoted = !quoted;
            } else if (c == ' ' && !quoted) {
                inArgument = false;
            } else {
                if (!inArgument) arguments.emplace_back();
                inArgument = true;
                arguments.back() += c;
            }
        }
        for (const std::string& argument : arguments) {
            if (spaced && !text.empty()) text += ' ';
            text += argument;
        }
    } else {
        text = line;
    }
    replaceAll(text, "\\(dq", "\"");
    replaceAll(text, "\\-", "-");
    replaceAll(text, "\\e", "\\");
    for (const std::string_view font : {"\\fB", "\\fI", "\\fR", "\\fP"}) replaceAll(text, font, "");
    return text;
}

// The tagged paragraphs of the page's KEYS section, up to its first subsection.
std::vector<KeyEntry> manualPageKeys(std::string_view page) {
    std::vector<KeyEntry> entries;
    bool inKeys = false;
    bool tagNext = false;
    bool inEntry = false;
    for (const std::string& line : linesOf(page)) {
        if (line.starts_with(".SH") || line.starts_with(".SS")) {
            if (inKeys) break;
            inKeys = line == ".SH KEYS";
            continue;
        }
        if (!inKeys) continue;
        if (line == ".TP") {
            tagNext = true;
            inEntry = false;
        } else if (line.starts_with(".PP")) {
            inEntry = false;
        } else if (tagNext) {
            entries.push_back(KeyEntry{roffText(line), ""});
            tagNext = false;
            inEntry = true;
        } else if (inEntry) {
            std::string& meaning = entries.back().meaning;
            if (!meaning.empty()) meaning += ' ';
            meaning += roffText(line);
        }
    }
    return entries;
}

std::string trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The cells of a table row: "| a | b |" is {"a", "b"}; the Markdown escapes
// and code marks taken off.
std::vector<std::string> tableCells(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    for (std::size_t i = 1; i < row.size(); ++i) {
        const char c = row[i];
        if (c == '\\' && i + 1 < row.size()) {
            cell += row[++i];
        } else if (c == '|') {
            cells.push_back(trimmed(cell));
            cell.clear();
        } else if (c != '`') {
            cell += c;
        }
    }
    return cells;
}

// The rows of the table under the guide's "What each key does", in the page's
// form: the control keys of the second column in parentheses after the keys.
std::vector<KeyEntry> guideKeys(std::string_view guide) {
    std::vector<KeyEntry> entries;
    bool inSection = false;
    int tableLine = 0;
    for (const std::string& line : linesOf(guide)) {
        if (line.starts_with("## ")) {
            if (inSection) break;
            inSection = line == "## What each key does";
            continue;
        }
        if (!inSection) continue;
        if (!line.starts_with("|")) {
            if (tableLine > 0) break;
            continue;
        }
        if (++tableLine <= 2) continue;  // the header and its rule
        const std::vector<std::string> cells = tableCells(line);
        if (cells.size() != 3) {
            entries.push_back(KeyEntry{line, "(not three cells)"});
            continue;
        }
        std::string keys = cells[0];
        if (!cells[1].empty()) keys += " (" + cells[1] + ")";
        entries.push_back(KeyEntry{keys, cells[2]});
    }
    return entries;
}

// What differs between the two tables, one line for each difference.
std::vector<std::string> keyTableDifferences(std::string_view page, std::string_view guide) {
    const std::vector<KeyEntry> reference = manualPageKeys(page);
    const std::vector<KeyEntry> table = guideKeys(guide);
    std::vector<std::string> differences;
    const std::size_t rows = std::max(reference.size(), table.size());
    for (std::size_t i = 0; i < rows; ++i) {
        if (i >= table.size()) {
            differences.push_back("only in the manual page: " + reference[i].keys);
        } else if (i >= reference.size()) {
            differences.push_back("only in the guide: " + table[i].keys);
        } else if (reference[i].keys != table[i].keys) {
            differences.push_back("keys: page '" + reference[i].keys + "', guide '" +
                                  table[i].keys + "'");
        } else if (reference[i].meaning != table[i].meaning) {
            differences.push_back(reference[i].keys + ": page '" + reference[i].meaning +
                                  "', guide '" + table[i].meaning + "'");
        }
    }
    return differences;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + '\n';
    return text;
}

TEST(KeysGuide, TableIsTheManualPagesKeys) {
    const std::string page = readFile(KELVANE_MANUAL_FILE);
    const std::string guide = readFile(KELVANE_KEYS_GUIDE);
    ASSERT_FALSE(page.empty()) << KELVANE_MANUAL_FILE;
    ASSERT_FALSE(guide.empty()) << KELVANE_KEYS_GUIDE;

    // Both tables were found, not merely two empty ones.
    const std::vector<KeyEntry> reference = manualPageKeys(page);
    ASSERT_GE(reference.size(), 10u);
    EXPECT_EQ(reference.front(), (KeyEntry{"Enter (Ctrl-M)", "End the entry. Ends insert mode."}));
    EXPECT_EQ(reference[3].keys, "Left, Right (Ctrl-], Ctrl-\\)");

    const std::vector<std::string> differences = keyTableDifferences(page, guide);
    EXPECT_TRUE(differences.empty()) << joined(differences);
}

TEST(KeysGuide, EveryKindOfDriftIsReported) {
    constexpr std::string_view kPage = R"page(.SH KEYS
Entries are typed.
.TP
.BR Enter " (Ctrl\-M)"
End the entry.
Ends insert mode.
.TP
.B Ctrl\-C
Break: the program writes
.B *Break*
at the cursor.
.PP
Every other key puts its character.
.SS What to press on a terminal
.TP
.B Backspace
sends DEL.
.SH EXIT STATUS
)page";
    const std::string header =
        "## What each key does\n\n| key | also | what it does |\n|---|---|---|\n";
    const std::string enter = "| Enter | Ctrl-M | End the entry. Ends insert mode. |\n";
    const std::string brk = "| Ctrl-C | | Break: the program writes `*Break*` at the cursor. |\n";
    const struct {
        const char* what;
        std::string guide;
        std::string difference;
    } cases[] = {
        {"the same", header + enter + brk + "\n## What to press\n\n| a | b | c |\n", ""},
        {"a meaning changed", header + enter + "| Ctrl-C | | Break. |\n",
         "Ctrl-C: page 'Break: the program writes *Break* at the cursor.', guide 'Break.'\n"},
        {"another control key",
         header + "| Enter | Ctrl-J | End the entry. Ends insert mode. |\n" + brk,
         "keys: page 'Enter (Ctrl-M)', guide 'Enter (Ctrl-J)'\n"},
        {"a key left out", header + enter, "only in the manual page: Ctrl-C\n"},
        {"a key added", header + enter + brk + "| F1 | | Ignored. |\n", "only in the guide: F1\n"},
        {"no table", "# Keys\n",
         "only in the manual page: Enter (Ctrl-M)\n"
         "only in the manual page: Ctrl-C\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(joined(keyTableDifferences(kPage, c.guide)), c.difference) << c.what;
    }
}

}  // namespace
}  // namespace kelvane
