/*
 * Checks how the scanner's keyboard layout is chosen and how its names are read. Two tables cover
 * the parsers: layoutFromSetting() for the short LAYOUT:VARIANT form and layoutFromKeyboardFile()
 * for the text of a keyboard file. The tests of scannerLayout() then cover the order of
 * precedence, which is the setting, then the station's file, then "us", and the messages for input
 * that is refused. They write real files through StationFile, which removes them again.
 */
#include "platform/hid_scanner/keyboard_layout.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kelvane {
namespace {

struct SettingCase {
    std::string name;
    std::string value;
    bool valid;
    std::string layout;
    std::string variant;
};

class LayoutSetting : public ::testing::TestWithParam<SettingCase> {};

// A colon promises a variant, so "de:" is refused while plain "de" is valid with an empty one.
// Slashes, commas and blanks are refused too, which keeps paths and lists out of the names.
TEST_P(LayoutSetting, IsALayoutAndAVariantOrNothing) {
    const SettingCase& c = GetParam();
    const std::optional<KeyboardLayout> layout = layoutFromSetting(c.value);
    ASSERT_EQ(layout.has_value(), c.valid);
    // A refused value has no layout to compare. This return also keeps the checks below from
    // reading an empty optional.
    if (!layout) return;
    EXPECT_EQ(layout->layout, c.layout);
    EXPECT_EQ(layout->variant, c.variant);
    // The setting has no place for a model or options, so both stay empty.
    EXPECT_EQ(layout->model, "");
    EXPECT_EQ(layout->options, "");
}

INSTANTIATE_TEST_SUITE_P(
    Values, LayoutSetting,
    ::testing::Values(SettingCase{"Layout", "de", true, "de", ""},
                      SettingCase{"LayoutAndVariant", "de:nodeadkeys", true, "de", "nodeadkeys"},
                      SettingCase{"VariantWithDigitsAndDash", "us:alt-intl", true, "us",
                                  "alt-intl"},
                      SettingCase{"EmptyVariant", "de:", false, "", ""},
                      SettingCase{"NoLayout", ":nodeadkeys", false, "", ""},
                      SettingCase{"TwoColons", "de:x:y", false, "", ""},
                      SettingCase{"APath", "../../tmp/x", false, "", ""},
                      SettingCase{"AList", "us,de", false, "", ""},
                      SettingCase{"ABlank", "de nodeadkeys", false, "", ""}),
    [](const ::testing::TestParamInfo<SettingCase>& row) { return row.param.name; });

struct FileCase {
    std::string name;
    std::string text;
    bool valid;
    KeyboardLayout layout;
};

class KeyboardFile : public ::testing::TestWithParam<FileCase> {};

// Refusal covers the whole file: one bad name, even in the variant alone, gives no layout at all.
TEST_P(KeyboardFile, GivesTheFirstLayoutWithItsModelAndOptions) {
    const FileCase& c = GetParam();
    const std::optional<KeyboardLayout> layout = layoutFromKeyboardFile(c.text);
    ASSERT_EQ(layout.has_value(), c.valid);
    if (!layout) return;
    EXPECT_EQ(layout->model, c.layout.model);
    EXPECT_EQ(layout->layout, c.layout.layout);
    EXPECT_EQ(layout->variant, c.layout.variant);
    EXPECT_EQ(layout->options, c.layout.options);
}

KeyboardLayout names(std::string model, std::string layout, std::string variant,
                     std::string options) {
    KeyboardLayout named;
    // The parameters are taken by value, so their strings can be moved instead of copied again.
    named.model = std::move(model);
    named.layout = std::move(layout);
    named.variant = std::move(variant);
    named.options = std::move(options);
    return named;
}

// As Debian's keyboard-configuration writes it.
const std::string kDebianFile =
    "# KEYBOARD CONFIGURATION FILE\n"
    "\n"
    "# Consult the keyboard(5) manual page.\n"
    "\n"
    "XKBMODEL=\"pc105\"\n"
    "XKBLAYOUT=\"de\"\n"
    "XKBVARIANT=\"nodeadkeys\"\n"
    "XKBOPTIONS=\"\"\n"
    "\n"
    "BACKSPACE=\"guess\"\n";

// Layout and variant lists are matched by position: "us,ru" with ",phonetic" gives "us" and an
// empty variant, as phonetic belongs to ru. Options are not cut at the comma and stay whole. A
// variant without a layout is dropped: dvorak alone gives plain "us", while the model pc104 is
// kept.
INSTANTIATE_TEST_SUITE_P(
    Texts, KeyboardFile,
    ::testing::Values(
        FileCase{"AsDebianWritesIt", kDebianFile, true, names("pc105", "de", "nodeadkeys", "")},
        FileCase{"UnquotedSingleQuotedAndExported",
                 "XKBLAYOUT=fr\nexport XKBVARIANT='oss'\nXKBOPTIONS=ctrl:nocaps,compose:ralt\n",
                 true, names("", "fr", "oss", "ctrl:nocaps,compose:ralt")},
        FileCase{
            "TheFirstOfAListOfLayouts",
            "XKBLAYOUT=\"us,ru\"\nXKBVARIANT=\",phonetic\"\nXKBOPTIONS=\"grp:alt_shift_toggle\"\n",
            true, names("", "us", "", "grp:alt_shift_toggle")},
        FileCase{"NoLayoutIsUs", "XKBMODEL=pc104\nXKBVARIANT=dvorak\n", true,
                 names("pc104", "us", "", "")},
        FileCase{"CommentedOutAssignment", "#XKBLAYOUT=de\nXKBLAYOUT=se # Swedish\n", true,
                 names("", "se", "", "")},
        FileCase{"ACommandIsNoName", "XKBLAYOUT=\"$(reboot)\"\n", false, KeyboardLayout{}},
        FileCase{"APathIsNoName", "XKBVARIANT=\"../../../etc/passwd\"\n", false, KeyboardLayout{}}),
    [](const ::testing::TestParamInfo<FileCase>& row) { return row.param.name; });

/// A keyboard file of the test's own.
class StationFile {
  public:
    explicit StationFile(const std::string& text) {
        // mkstemp() writes the name it chose over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/kelvane-keyboard-XXXXXX";
        const int fd = ::mkstemp(name);
        EXPECT_GE(fd, 0);
        ::close(fd);
        path_ = name;
        // The temporary stream is flushed and closed at the end of this statement, so the text is
        // in the file before a test reads it.
        std::ofstream(path_) << text;
    }
    ~StationFile() { ::unlink(path_.c_str()); }
    // A copy would hold the same path, and the first of the two to be destroyed would remove the
    // file under the other.
    StationFile(const StationFile&) = delete;
    StationFile& operator=(const StationFile&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

TEST(ScannerLayout, TheSettingOutranksTheStationsFile) {
    StationFile file(kDebianFile);
    std::string failure;
    const auto layout = scannerLayout(std::string("fr:oss"), file.path(), failure);
    ASSERT_TRUE(layout) << failure;
    EXPECT_EQ(layout->layout, "fr");
    EXPECT_EQ(layout->variant, "oss");
    // The station's file names pc105. An empty model shows that the file's values are not mixed
    // into a layout that comes from the setting.
    EXPECT_EQ(layout->model, "");
    EXPECT_EQ(layout->source, "KELVANE_SCANNER_LAYOUT");
}

TEST(ScannerLayout, WithoutASettingTheStationsFileAndWithoutThatUs) {
    StationFile file(kDebianFile);
    std::string failure;
    const auto station = scannerLayout(std::nullopt, file.path(), failure);
    ASSERT_TRUE(station) << failure;
    EXPECT_EQ(station->layout, "de");
    EXPECT_EQ(station->variant, "nodeadkeys");
    EXPECT_EQ(station->source, file.path());
    // An empty setting is no setting, as an empty line in /etc/default/kelvane.
    const auto emptySetting = scannerLayout(std::string(), file.path(), failure);
    ASSERT_TRUE(emptySetting) << failure;
    EXPECT_EQ(emptySetting->layout, "de");

    // A file that does not exist is no error: the result is "us" without a variant.
    const auto none = scannerLayout(std::nullopt, "/nonexistent/keyboard", failure);
    ASSERT_TRUE(none) << failure;
    EXPECT_EQ(none->layout, "us");
    EXPECT_EQ(none->variant, "");
}

TEST(ScannerLayout, ABadSettingOrFileSaysWhatIsWrong) {
    std::string failure;
    EXPECT_FALSE(scannerLayout(std::string("de:\x1b[2J"), "/nonexistent/keyboard", failure));
    // The escape byte appears in the message as the four characters \x1B, so printing the message
    // does not send a control sequence to the terminal.
    EXPECT_EQ(failure,
              "KELVANE_SCANNER_LAYOUT 'de:\\x1B[2J' is no layout (LAYOUT or LAYOUT:VARIANT, such "
              "as de:nodeadkeys)");
    StationFile file("XKBLAYOUT=\"de;reboot\"\n");
    // Emptied so that the next check cannot pass on the text of the call before.
    failure.clear();
    EXPECT_FALSE(scannerLayout(std::nullopt, file.path(), failure));
    EXPECT_EQ(failure, file.path() + ": a keyboard name that is no XKB name");
    failure.clear();
    // /proc/self/mem is a file and not a directory, so opening a path below it fails with ENOTDIR
    // rather than ENOENT. Unlike a missing file, this must be reported with the path and must not
    // fall back to "us".
    EXPECT_FALSE(scannerLayout(std::nullopt, "/proc/self/mem/x", failure));
    EXPECT_NE(failure.find("/proc/self/mem/x: "), std::string::npos) << failure;
}

}  // namespace
}  // namespace kelvane
