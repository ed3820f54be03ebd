#include "core/ServiceName.h"

#include <QByteArray>
#include <QList>
#include <cctype>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

using namespace corvane;

namespace {

struct ParseCase {
    const char *name; // UTF-8
    const char *serialNumber;
    const char *user;
    const char *machine;
};

// A failing case shows its instance name, not the bytes of the record.
void PrintTo(const ParseCase &c, std::ostream *out) {
    *out << '"' << c.name << '"';
}

// A test name made from the instance name, behind the case's index (which keeps names
// unique): ASCII letters and digits as they are, other characters beyond ASCII as "U" and
// their code point in hex, everything else as "_".
std::string caseName(const ::testing::TestParamInfo<ParseCase> &info) {
    std::string name = std::to_string(info.index) + "_";
    for (const char32_t c : QString::fromUtf8(info.param.name).toUcs4()) {
        if (c < 0x80 && std::isalnum(static_cast<int>(c)))
            name += static_cast<char>(c);
        else if (c >= 0x80) {
            // Appended in two steps: GCC 12 at -O3 warns falsely (-Wrestrict) about
            // "U" + std::string.
            name += 'U';
            name += QString::number(static_cast<uint>(c), 16).toUpper().toStdString();
        } else
            name += '_';
    }
    return name;
}

class ParseServiceName : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseServiceName, SplitsSerialUserAndMachine) {
    const auto &c = GetParam();
    const auto parsed = parseServiceName(QString::fromUtf8(c.name));
    EXPECT_EQ(parsed.serialNumber, QString::fromUtf8(c.serialNumber)) << c.name;
    EXPECT_EQ(parsed.user, QString::fromUtf8(c.user)) << c.name;
    EXPECT_EQ(parsed.machine, QString::fromUtf8(c.machine)) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Examples, ParseServiceName,
    ::testing::Values(ParseCase{"123 (alice on Studio)", "123", "alice", "Studio"},
                      ParseCase{"123(alice on Studio) trailing", "123", "alice", "Studio"},
                      ParseCase{"123 (bob on Lab on Desk)", "123", "bob on Lab", "Desk"},
                      ParseCase{"123 (carol)", "123", "carol", ""},
                      ParseCase{"123 carol on Studio", "123", "", ""},
                      ParseCase{"123 ) (x on y", "123", "", ""},
                      ParseCase{"A12 (dan on Lab)", "", "dan", "Lab"},
                      ParseCase{"123 (a) (b on c)", "123", "a) (b", "c"},
                      // Nothing is trimmed.
                      ParseCase{"123 (dan  on Lab)", "123", "dan ", "Lab"},
                      ParseCase{" 123 ( eve on Box )", "", " eve", "Box "},
                      ParseCase{"", "", "", ""}, ParseCase{"()", "", "", ""},
                      ParseCase{"7 ( on )", "7", "", ""},
                      ParseCase{"7 (x ON y)", "7", "x ON y", ""}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Unicode, ParseServiceName,
    ::testing::Values(
        // Digits of other scripts, fractions, circled and Roman numerals are numbers.
        ParseCase{"\u0661\u0662\u0663 (a on b)", "\u0661\u0662\u0663", "a", "b"},
        ParseCase{"12\u00BD (a on b)", "12\u00BD", "a", "b"},
        ParseCase{"\u2460\u2161x (a on b)", "\u2460\u2161", "a", "b"},
        // A digit with a combining mark is one user-perceived character, taken whole.
        ParseCase{"12\u0301 (a on b)", "12\u0301", "a", "b"},
        // A keycap sequence starts with a digit, so it counts as a number.
        ParseCase{"1\uFE0F\u20E3 (a on b)", "1\uFE0F\u20E3", "a", "b"},
        // Letters that merely look like digits do not.
        ParseCase{"\u0399\u0399 (a on b)", "", "a", "b"},
        // Characters outside the basic plane, in the user and machine.
        ParseCase{"\U0001D7D9\U0001D7DA (\U0001F600 on \u00E9t\u00E9)", "\U0001D7D9\U0001D7DA",
                  "\U0001F600", "\u00E9t\u00E9"}),
    caseName);

TEST(ParseServiceNameBytes, InvalidUtf8NeverFails) {
    // Names arrive as bytes off the network; invalid sequences decode to replacement
    // characters and parse like any other text.
    const QByteArray bytes("12\xff\xfe (a\xc3 on b\x80)");
    const auto parsed = parseServiceName(QString::fromUtf8(bytes));
    EXPECT_EQ(parsed.serialNumber, QStringLiteral("12"));
    EXPECT_TRUE(parsed.user.startsWith(QLatin1Char('a')));
    EXPECT_TRUE(parsed.machine.startsWith(QLatin1Char('b')));
}

} // namespace
