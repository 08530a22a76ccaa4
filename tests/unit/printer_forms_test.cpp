// Every printer form is written where a user looks for it: the help, the
// manual page and the shell's completion. A new row of the table that is
// missing from one of them fails here.

#include "platform/printer/printer_forms.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <array>
#include <fstream>
#include <sstream>
#include <string>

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

TEST(PrinterForms, EveryFormIsInTheHelpTheManualPageAndTheCompletion) {
    const std::string help = helpText();
    const std::string manual = manualText();
    ASSERT_NE(manual.find("KELVANE_PRINTER"), std::string::npos) << "man could not show the page";
    const std::string completion = readFile(KELVANE_COMPLETION_FILE);
    ASSERT_FALSE(completion.empty());
    for (const PrinterForm& form : printerForms()) {
        SCOPED_TRACE(std::string(form.words));
        EXPECT_NE(help.find(std::string(form.words)), std::string::npos);
        EXPECT_NE(help.find(std::string(form.about)), std::string::npos);
        EXPECT_NE(manual.find(std::string(form.words)), std::string::npos);
        // The completion offers each scheme, and device files under /dev.
        const std::string offered = form.scheme.empty() ? "/dev/" : " " + std::string(form.scheme);
        EXPECT_NE(completion.find(offered), std::string::npos);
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
