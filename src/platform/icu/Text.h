#pragma once

#include <QString>

namespace corvane {

// Whether a user-perceived character (an extended grapheme cluster) counts as a number:
// its first code point has a Unicode numeric type (decimal digits of every script,
// fractions, circled and Roman numerals...).
bool isNumberCharacter(QStringView cluster);

// The leading run of user-perceived characters that are numbers, possibly empty.
QString leadingNumberPrefix(const QString &text);

} // namespace corvane
