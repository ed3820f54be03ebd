#pragma once

#include <QString>
#include <unicode/unistr.h>

namespace corvane {

// QString and ICU both hold UTF-16, so conversions are plain copies of code units.
inline icu::UnicodeString toIcu(const QString &text) {
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()),
                              static_cast<int32_t>(text.size()));
}

inline QString fromIcu(const icu::UnicodeString &text) {
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace corvane
