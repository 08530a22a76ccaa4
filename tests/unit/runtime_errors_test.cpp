// The error table is the one place of each error's number, message, help note
// and journal id: the help is made from it, and the manual page, the journal
// catalog and the guides, which are written by hand, are held to it here. An
// error whose words change in the table and not there fails here.

#include "runtime/runtime_errors.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/exit_status_help.h"
#include "cli/run_events.h"
#include "cli/settings.h"

namespace kelvane {
namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The manual page's section, its source lines from its .SH to the next.
std::vector<std::string> manualSection(const std::string& name) {
    std::vector<std::string> section;
    bool inside = false;
    for (const std::string& line : linesOf(readFile(KELVANE_MANUAL_FILE))) {
        if (line.starts_with(".SH")) {
            inside = line == ".SH " + name || line == ".SH \"" + name + "\"";
            continue;
        }
        if (inside) section.push_back(line);
    }
    return section;
}

// A section's tagged paragraphs: the tag (".B TAG" after ".TP") and the
// first line of its text.
std::map<std::string, std::string> taggedParagraphs(const std::vector<std::string>& section) {
    std::map<std::string, std::string> paragraphs;
    for (std::size_t i = 0; i + 2 < section.size(); ++i) {
        if (section[i] != ".TP" || !section[i + 1].starts_with(".B ")) continue;
        paragraphs[section[i + 1].substr(3)] = section[i + 2];
    }
    return paragraphs;
}

TEST(ErrorTable, EachNumberAndIdIsOnce) {
    std::set<int> numbers;
    std::set<std::string_view> ids;
    int previous = 0;
    for (const RuntimeError& error : kRuntimeErrors) {
        EXPECT_TRUE(numbers.insert(error.number).second) << error.number;
        EXPECT_TRUE(ids.insert(error.messageId).second) << error.number;
        EXPECT_GT(error.number, previous) << "in the order of their numbers";
        previous = error.number;
        EXPECT_TRUE(std::regex_match(std::string(error.messageId), std::regex("[0-9a-f]{32}")))
            << error.number;
        EXPECT_EQ(errorMessage(error.number), error.message);
    }
    EXPECT_EQ(errorMessage(99), "Unprintable error");
    // The statuses that are no error stand apart from the errors' numbers.
    for (const ExitStatusNote& note : kOtherExitStatuses) {
        EXPECT_FALSE(numbers.contains(note.status)) << note.status;
    }
}

TEST(ErrorTable, TheManualPagesExitStatusListsEveryStatusWithItsMessage) {
    const std::map<std::string, std::string> statuses =
        taggedParagraphs(manualSection("EXIT STATUS"));
    ASSERT_FALSE(statuses.empty()) << KELVANE_MANUAL_FILE;
    std::set<std::string> expected;
    for (const RuntimeError& error : kRuntimeErrors) {
        const std::string number = std::to_string(error.number);
        expected.insert(number);
        ASSERT_TRUE(statuses.contains(number)) << number;
        const std::string& text = statuses.at(number);
        EXPECT_TRUE(text.starts_with(std::string(error.message) + ".") ||
                    text.starts_with(std::string(error.message) + ":"))
            << number << ": " << text;
    }
    for (const ExitStatusNote& note : kOtherExitStatuses) {
        expected.insert(std::to_string(note.status));
    }
    std::set<std::string> listed;
    for (const auto& [status, text] : statuses) listed.insert(status);
    EXPECT_EQ(listed, expected);
}

TEST(ErrorTable, TheManualPagesDiagnosticsExplainEveryMessageWithItsNumber) {
    const std::map<std::string, std::string> messages =
        taggedParagraphs(manualSection("DIAGNOSTICS"));
    ASSERT_FALSE(messages.empty()) << KELVANE_MANUAL_FILE;
    std::size_t numbered = 0;
    for (const auto& [message, text] : messages) {
        std::smatch number;
        if (!std::regex_search(text, number, std::regex("^\\(([0-9]+)\\)"))) continue;
        ++numbered;
        EXPECT_EQ(errorMessage(std::stoi(number[1])), message) << text;
    }
    EXPECT_EQ(numbered, kRuntimeErrors.size());
    EXPECT_TRUE(messages.contains("Unprintable error"));
}

TEST(ErrorTable, TheCatalogHasEachErrorsEntryUnderItsId) {
    const std::vector<std::string> catalog = linesOf(readFile(KELVANE_CATALOG_FILE));
    ASSERT_FALSE(catalog.empty()) << KELVANE_CATALOG_FILE;
    std::map<std::string, std::string> subjects;  // id -> subject
    std::string id;
    for (const std::string& line : catalog) {
        if (line.starts_with("-- ")) id = line.substr(3);
        if (line.starts_with("Subject: ")) subjects[id] = line.substr(9);
    }
    std::set<std::string> errorIds;
    for (const RuntimeError& error : kRuntimeErrors) {
        errorIds.emplace(error.messageId);
        EXPECT_EQ(subjects[std::string(error.messageId)],
                  "Kelvane stopped: " + std::string(error.message) + " (" +
                      std::to_string(error.number) + ")");
    }
    // No entry names an error that the table does not have, or under another id.
    for (const auto& [entryId, subject] : subjects) {
        if (subject.starts_with("Kelvane stopped: ") && subject.ends_with(")")) {
            EXPECT_TRUE(errorIds.contains(entryId)) << subject;
        }
    }
}

TEST(ErrorTable, TheHelpGivesEveryStatusWithItsMessageAndNote) {
    const char* argv[] = {"kelvane", "--help"};
    std::ostringstream out;
    std::ostringstream err;
    parseSettings(
        2, argv, [](const char*) { return std::optional<std::string>(); }, out, err);
    const std::string help = out.str();
    ASSERT_TRUE(help.ends_with(exitStatusHelp()));
    // The words as the help reads them, line ends and runs of blanks as one blank.
    const std::string block = std::regex_replace(exitStatusHelp(), std::regex("\\s+"), " ");
    for (const RuntimeError& error : kRuntimeErrors) {
        std::string words = std::to_string(error.number) + " " + std::string(error.message);
        if (!error.helpNote.empty()) words += " (" + std::string(error.helpNote) + ")";
        EXPECT_NE(block.find(" " + words + " "), std::string::npos) << words;
    }
    for (const ExitStatusNote& note : kOtherExitStatuses) {
        const std::string words = std::to_string(note.status) + " " + std::string(note.words);
        EXPECT_NE(block.find(" " + words + " "), std::string::npos) << words;
    }
    for (const std::string& line : linesOf(exitStatusHelp())) {
        EXPECT_LT(line.size(), 80u) << line;
    }
}

// The guides write an error as its number and its message in quotes
// (68 "Device unavailable"): each such pair is the table's.
TEST(ErrorTable, TheGuidesNameEachErrorWithItsOwnMessage) {
    const std::filesystem::path root = KELVANE_SOURCE_DIR;
    std::vector<std::filesystem::path> guides{root / "README.md"};
    for (const auto& entry : std::filesystem::directory_iterator(root / "docs")) {
        if (entry.path().extension() == ".md") guides.push_back(entry.path());
    }
    const std::regex named("\\b([0-9]{1,3}) \"([A-Z][A-Za-z/ -]+)\"");
    std::size_t pairs = 0;
    for (const std::filesystem::path& guide : guides) {
        const std::string text = readFile(guide);
        for (std::sregex_iterator it(text.begin(), text.end(), named), end; it != end; ++it) {
            const int number = std::stoi((*it)[1]);
            if (!runtimeError(number)) continue;
            ++pairs;
            EXPECT_EQ((*it)[2].str(), errorMessage(number))
                << guide.filename() << ": " << it->str();
        }
    }
    EXPECT_GT(pairs, 0u);
}

// The journal's entry of a fatal error carries its row's id.
TEST(ErrorTable, AFatalErrorsEventCarriesItsId) {
    const Settings settings;
    for (const RuntimeError& error : kRuntimeErrors) {
        const FatalError fatal = FatalError::at(error.number, std::source_location::current());
        const FatalEvent event = fatalEvent(fatal, settings, std::nullopt);
        EXPECT_EQ(event.messageId, error.messageId) << error.number;
        EXPECT_EQ(event.text, error.message);
    }
    const FatalEvent other =
        fatalEvent(FatalError::at(99, std::source_location::current()), settings, std::nullopt);
    EXPECT_TRUE(other.messageId.empty());
    EXPECT_EQ(other.text, "Unprintable error");
}

}  // namespace
}  // namespace kelvane
