/*
 * Checks how a communications text such as "COM1:2400,N,8,1,DS" is read into a SerialSettings
 * record, and how that record becomes the setup of the line. Accepted texts are compared as whole
 * records with the scanner's settings, changed where the text differs, so a default filled in
 * wrongly shows as well. Rejected texts must give no value at all.
 */
#include "runtime/serial_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane {
namespace {

/// The scanner's own settings, as every well-formed variant of its text reads.
SerialSettings scannerSettings() {
    SerialSettings s;
    s.device = "COM1";
    s.speed = 2400;
    s.parity = Parity::None;
    s.dataBits = 8;
    s.stopBits = 1;
    // Comes from RS. The zero timeouts below come from CS, DS and CD written without a number.
    s.rtsSuppressed = true;
    s.ctsTimeoutMs = 0;
    s.dsrTimeoutMs = 0;
    s.dcdTimeoutMs = 0;
    s.openTimeoutMs = 0;
    return s;
}

// Applies `change` to a fresh copy of the scanner's record, so a case names only the fields in
// which its text differs.
template <typename Change>
SerialSettings scannerSettingsWith(Change change) {
    SerialSettings s = scannerSettings();
    change(s);
    return s;
}

struct ReadCase {
    const char* text;
    SerialSettings expected;
};

class SerialSettingsRead : public testing::TestWithParam<ReadCase> {};

TEST_P(SerialSettingsRead, GivesTheRecord) {
    const auto read = readSerialSettings(GetParam().text);
    // Stops here when the text was not read, since the next line dereferences the optional.
    ASSERT_TRUE(read.has_value()) << GetParam().text;
    EXPECT_EQ(*read, GetParam().expected);
}

// The first five texts differ only in case, blanks, option order, an explicit 0 in place of a bare
// option, and BIN, so they must all give the same record.
INSTANTIATE_TEST_SUITE_P(
    Texts, SerialSettingsRead,
    testing::Values(
        ReadCase{"COM1:2400, N, 8, 1, RS, CS, DS, CD", scannerSettings()},
        ReadCase{"com1:2400,n,8,1,rs,cs,ds,cd", scannerSettings()},
        ReadCase{" C O M 1 :\t2 400 ,N\t,8, 1 ,R S,CS,DS,CD\t", scannerSettings()},
        ReadCase{"COM1:2400,N,8,1,CD,DS,CS,RS", scannerSettings()},
        ReadCase{"COM1:2400,N,8,1,RS,CS0,DS0,CD0,BIN", scannerSettings()},
        ReadCase{"COM1:2400,N,8,1,DS,CD", scannerSettingsWith([](SerialSettings& s) {
                     // Without RS the line keeps RTS, and without CS the timeout for it is 1000
                     // rather than 0.
                     s.rtsSuppressed = false;
                     s.ctsTimeoutMs = 1000;
                 })},
        ReadCase{"COM1:9600,E,7,2,RS,CS250,DS,OP500", scannerSettingsWith([](SerialSettings& s) {
                     s.speed = 9600;
                     s.parity = Parity::Even;
                     s.dataBits = 7;
                     s.stopBits = 2;
                     // CS250 and OP500 carry their numbers over as milliseconds. CD is left out,
                     // and its timeout stays 0.
                     s.ctsTimeoutMs = 250;
                     s.openTimeoutMs = 500;
                 })},
        ReadCase{"COM1:,O,5,,RS,CS,DS", scannerSettingsWith([](SerialSettings& s) {
                     // Fields left empty between commas take defaults: the speed becomes 300 and
                     // the stop bits 1.
                     s.speed = 300;
                     s.parity = Parity::Odd;
                     s.dataBits = 5;
                 })},
        ReadCase{"COM1:110,M,,,RS,CS,DS", scannerSettingsWith([](SerialSettings& s) {
                     s.speed = 110;
                     s.parity = Parity::Mark;
                     // With the data bits left empty, 7 is taken here.
                     s.dataBits = 7;
                     s.stopBits = 2;  // the default below 150 bits per second
                 })},
        ReadCase{"COM2:2400,S,8,1,RS,CS,DS,CD", scannerSettingsWith([](SerialSettings& s) {
                     // The reader accepts COM2; it is the scanner port that refuses it later, with
                     // error 68.
                     s.device = "COM2";
                     s.parity = Parity::Space;
                 })}),
    [](const testing::TestParamInfo<ReadCase>& test) {
        // Test names may hold only letters, digits and underscores, so the index is used in place
        // of the text.
        return "Text" + std::to_string(test.index);
    });

class SerialSettingsReject : public testing::TestWithParam<const char*> {};

TEST_P(SerialSettingsReject, DoesNotRead) {
    EXPECT_FALSE(readSerialSettings(GetParam()).has_value()) << GetParam();
}

// Most texts break one thing in an otherwise good text, often just past a limit: 4 and 9 data
// bits, 0 and 3 stop bits, or speed 2401. DS is present in them so that the missing wait option is
// not the cause of the refusal. CS70000 is refused although CS250 reads, and a comma at the end is
// refused because an option must follow it.
INSTANTIATE_TEST_SUITE_P(
    Texts, SerialSettingsReject,
    testing::Values("", "COM1", "COM1 2400,N,8,1,DS", "COM:2400,N,8,1,DS", "COM12:2400,N,8,1,DS",
                    "LPT1:2400,N,8,1,DS", "COM5:2400,N,8,1,DS", "COM0:2400,N,8,1,DS",
                    "COM1:2401,N,8,1,DS", "COM1:-2400,N,8,1,DS", "COM1:24OO,N,8,1,DS",
                    "COM1:99999999999,N,8,1,DS", "COM1:2400,X,8,1,DS", "COM1:2400,NO,8,1,DS",
                    "COM1:2400,N,9,1,DS", "COM1:2400,N,4,1,DS", "COM1:2400,N,8,0,DS",
                    "COM1:2400,N,8,3,DS", "COM1:2400,N,8,1,DS,", "COM1:2400,N,8,1,DS,XX",
                    "COM1:2400,N,8,1,DS,CSX", "COM1:2400,N,8,1,DS,CS70000", "COM1:2400,N,8,1,DS,R",
                    "COM1:2400:N,8,1,DS",
                    // Waiting for DSR or DCD at open: DS waits unless it says 0.
                    "COM1:2400,N,8,1", "COM1:2400,N,8,1,RS,CS", "COM1:2400,N,8,1,DS500",
                    "COM1:2400,N,8,1,DS,CD10",
                    // Options of text mode, parity reporting and other queue sizes.
                    "COM1:2400,N,8,1,DS,ASC", "COM1:2400,N,8,1,DS,LF", "COM1:2400,N,8,1,DS,PE",
                    "COM1:2400,N,8,1,DS,RB1024", "COM1:2400,N,8,1,DS,TB512"));

TEST(SerialSettingsLine, ScannerTextSetsUpTheLineWithDtrOnAndRtsOff) {
    const LineSetup setup = readSerialSettings("COM1:2400, N, 8, 1, RS, CS, DS, CD")->lineSetup();
    EXPECT_EQ(setup.speed, 2400);
    EXPECT_EQ(setup.parity, Parity::None);
    EXPECT_EQ(setup.dataBits, 8);
    EXPECT_EQ(setup.stopBits, 1);
    EXPECT_TRUE(setup.dtrOn);
    EXPECT_FALSE(setup.rtsOn);
    // The same text without RS and CS turns RTS on, so the RTS state follows from the option and
    // is not fixed.
    EXPECT_TRUE(readSerialSettings("COM1:2400,N,8,1,DS,CD")->lineSetup().rtsOn);
}

}  // namespace
}  // namespace kelvane
