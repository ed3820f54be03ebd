/*
 * Checks that decoding UTF-8 name bytes loses no character, in particular no leading byte order
 * mark. Each table row is decoded twice, from a view that carries its length and from a terminated
 * C string, and both must give the same text. Two further tests pin an exact character count and
 * the null pointer.
 */
#include "platform/Utf8Name.h"

#include <QByteArray>
#include <gtest/gtest.h>
#include <ostream>

using namespace corvane;

namespace {

struct NameBytes {
    const char *label;
    QByteArray bytes;
    // A null QString equals an empty one, so the row without bytes does not tell the two apart.
    QString expected;
};

// GoogleTest finds this by argument-dependent lookup and shows the label in place of the raw
// bytes.
void PrintTo(const NameBytes &name, std::ostream *out) {
    *out << name.label;
}

class Utf8NameDecoding : public ::testing::TestWithParam<NameBytes> {};

TEST_P(Utf8NameDecoding, KeepsEveryCharacter) {
    const auto &name = GetParam();
    EXPECT_EQ(utf8Name(QByteArrayView(name.bytes)), name.expected);
    // The same through the C string that Avahi hands over.
    EXPECT_EQ(utf8Name(name.bytes.constData()), name.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Names, Utf8NameDecoding,
    ::testing::Values(
        // EF BB BF is U+FEFF: a character of the name, not a marker to skip.
        NameBytes{"LeadingBom",
                  QByteArray("\xEF\xBB\xBF"
                             "32 (bom on m)"),
                  QStringLiteral("\uFEFF32 (bom on m)")},
        NameBytes{"OnlyABom", QByteArray("\xEF\xBB\xBF"), QStringLiteral("\uFEFF")},
        NameBytes{"TwoBoms",
                  QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF"
                             "7"),
                  QStringLiteral("\uFEFF\uFEFF7")},
        NameBytes{"BomInside",
                  QByteArray("3\xEF\xBB\xBF"
                             "2"),
                  QStringLiteral("3\uFEFF2")},
        NameBytes{"Plain", QByteArray("123 (ann on Studio)"),
                  QStringLiteral("123 (ann on Studio)")},
        NameBytes{"NonAscii", QByteArray("\xC3\xA9t\xC3\xA9 (\xE6\x97\xA5 on m)"),
                  QStringLiteral("\u00E9t\u00E9 (\u65E5 on m)")},
        NameBytes{"Empty", QByteArray(""), QString()},
        // Bytes that are not UTF-8 still give one character each, never nothing.
        NameBytes{"InvalidByte",
                  QByteArray("1\xFF"
                             "2"),
                  QStringLiteral("1\uFFFD2")}),
    [](const auto &param) { return std::string(param.param.label); });

TEST(Utf8Name, TheExactBytesOfABomNameGiveFourteenCharacters) {
    const char bytes[] = {'\xEF', '\xBB', '\xBF', '3', '2', ' ', '(', 'b', 'o',
                          'm',    ' ',    'o',    'n', ' ', 'm', ')', '\0'};
    // No length is passed, so the closing NUL in the array is what ends the name. The first three
    // bytes make one character and the other thirteen one each, hence 14.
    const QString name = utf8Name(bytes);
    ASSERT_EQ(name.size(), 14);
    EXPECT_EQ(name.front(), QChar(0xFEFF));
    EXPECT_EQ(name.mid(1), QStringLiteral("32 (bom on m)"));
}

// The cast gives the argument the type of a C string pointer, the form in which a missing name
// would come.
TEST(Utf8Name, ANullPointerIsTheEmptyName) {
    EXPECT_TRUE(utf8Name(static_cast<const char *>(nullptr)).isEmpty());
}

} // namespace
