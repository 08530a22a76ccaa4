// Every printer form is written where a user or an administrator looks for
// it: the help, the manual page, the shell's completion, the package's
// question for the printer (and its translators' template) and the examples of
// the default settings file. A new row of the table that is missing from one of
// them fails here; a refused form is in the manual page only.

#include "platform/printer/printer_forms.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/settings.h"

namespace kelvane {
namespace {

std::string readFile(const char* path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs of blanks and line ends as one blank: a form's words may be broken
// across lines.
std::string joinedWords(const std::string& text) {
    std::string joined;
    for (const char c : text) {
        const bool blank = c == ' ' || c == '\t' || c == '\n';
        if (blank && (joined.empty() || joined.back() == ' ')) continue;
        joined += blank ? ' ' : c;
    }
    return joined;
}

std::string helpText() {
    const char* argv[] = {"kelvane", "--help"};
    std::ostringstream out;
    std::ostringstream err;
    parseSettings(
        2, argv, [](const char*) { return std::optional<std::string>(); }, out, err);
    return joinedWords(out.str());
}

// The manual page as man shows it, wide enough that no form is hyphenated.
std::string manualText() {
    const std::string command =
        std::string("MANWIDTH=200 man -l ") + KELVANE_MANUAL_FILE + " 2>/dev/null | col -b";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return {};
    std::string text;
    std::array<char, 4096> buffer{};
    std::size_t got = 0;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) {
        text.append(buffer.data(), got);
    }
    ::pclose(pipe);
    return joinedWords(text);
}

// The words of the package's question for the printer: its long description,
// the lines below _Description:.
std::string printerQuestion(const std::string& templates) {
    std::istringstream in(templates);
    std::string text;
    bool inside = false;
    bool described = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("Template: ")) {
            inside = line == "Template: kelvane/printer";
            described = false;
        } else if (inside && line.starts_with("_Description: ")) {
            described = true;
        } else if (inside && described && line.starts_with(" ")) {
            text += line.substr(1) + " ";
        }
    }
    return joinedWords(text);
}

// The translators' template as one text: the strings of its messages.
std::string potMessages(const std::string& pot) {
    std::istringstream in(pot);
    std::string text;
    for (std::string line; std::getline(in, line);) {
        const std::size_t open = line.find('"');
        const std::size_t close = line.rfind('"');
        if (line.starts_with("#") || open == std::string::npos || close <= open) continue;
        // A string goes on across lines, within a word too; a message begins anew.
        if (line.starts_with("msg")) text += ' ';
        text += line.substr(open + 1, close - open - 1);
    }
    return joinedWords(text);
}

// The commented examples of the default settings file: "#KELVANE_PRINTER=...".
std::vector<std::string> settingsFileExamples(const std::string& file) {
    std::istringstream in(file);
    std::vector<std::string> examples;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#KELVANE_PRINTER=")) examples.push_back(line.substr(17));
    }
    return examples;
}

// How a form's settings are recognised in a text: its scheme, and device files
// by their folder.
std::string formMark(const PrinterForm& form) {
    return form.scheme.empty() ? "/dev/" : std::string(form.scheme);
}

TEST(PrinterForms, EveryFormIsWhereAUserOrAnAdministratorLooksForIt) {
    const std::string help = helpText();
    const std::string manual = manualText();
    ASSERT_NE(manual.find("KELVANE_PRINTER"), std::string::npos) << "man could not show the page";
    const std::string completion = readFile(KELVANE_COMPLETION_FILE);
    ASSERT_FALSE(completion.empty());
    const std::string source = KELVANE_SOURCE_DIR;
    const std::string question =
        printerQuestion(readFile((source + "/packaging/debian/templates").c_str()));
    ASSERT_FALSE(question.empty()) << "no kelvane/printer question";
    const std::string pot =
        potMessages(readFile((source + "/packaging/debian/po/templates.pot").c_str()));
    ASSERT_NE(pot.find(question), std::string::npos)
        << "the translators' template does not hold the question's words";
    const std::vector<std::string> examples =
        settingsFileExamples(readFile((source + "/packaging/kelvane.default").c_str()));
    ASSERT_FALSE(examples.empty());
    for (const PrinterForm& form : printerForms()) {
        SCOPED_TRACE(std::string(form.words));
        // The manual page names every form, the refused ones too.
        EXPECT_NE(manual.find(std::string(form.words)), std::string::npos);
        const std::string mark = formMark(form);
        const bool inQuestion = question.find(mark) != std::string::npos;
        const bool inPot = pot.find(mark) != std::string::npos;
        const bool inExamples =
            std::any_of(examples.begin(), examples.end(),
                        [&](const std::string& e) { return e.starts_with(mark); });
        // The completion offers each scheme, and device files under /dev.
        const bool offered =
            completion.find(form.scheme.empty() ? "/dev/" : " " + mark) != std::string::npos;
        if (form.refused()) {
            EXPECT_EQ(help.find(std::string(form.words)), std::string::npos);
            EXPECT_NE(manual.find(joinedWords(std::string(form.refusal)).substr(0, 20)),
                      std::string::npos)
                << "the manual page says why it is refused";
            EXPECT_FALSE(offered);
            EXPECT_FALSE(inQuestion);
            EXPECT_FALSE(inPot);
            EXPECT_FALSE(inExamples);
            continue;
        }
        EXPECT_NE(help.find(std::string(form.words)), std::string::npos);
        EXPECT_NE(help.find(std::string(form.about)), std::string::npos);
        EXPECT_TRUE(offered);
        EXPECT_TRUE(inQuestion) << question;
        EXPECT_TRUE(inPot);
        EXPECT_TRUE(inExamples) << "packaging/kelvane.default has no example";
    }
}

TEST(PrinterForms, ASettingGoesToTheFormOfItsScheme) {
    const struct {
        const char* setting;
        std::string_view scheme;
    } cases[] = {
        {"/dev/usb/lp0", ""},
        {"socket://printer.example", "socket://"},
        {"ipp://printhost/ipp/print", "ipp://"},
        {"ipps://printhost/ipp/print", "ipps://"},
        {"cups:label1", "cups:"},
        {"lpd://printhost/label1", "lpd://"},
        {"cupslabel1", ""},
        {"IPP://printhost/ipp/print", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(printerFormOf(c.setting).scheme, c.scheme) << c.setting;
    }
}

}  // namespace
}  // namespace kelvane
