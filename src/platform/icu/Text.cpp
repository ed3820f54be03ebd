/*
 * Finds the number that opens a text by walking its grapheme clusters until one does not start
 * with a numeric code point. The same test is first made on the opening code units alone, so that
 * a text without a leading number never reaches the break iterator.
 */
#include "platform/icu/Text.h"

#include "platform/icu/IcuString.h"

#include <memory>
#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

namespace corvane {

bool isNumberCharacter(QStringView cluster) {
    if (cluster.isEmpty())
        return false;
    const auto *units = reinterpret_cast<const UChar *>(cluster.utf16());
    const auto length = static_cast<int32_t>(cluster.size());
    int32_t offset = 0;
    UChar32 first = 0;
    U16_NEXT(units, offset, length, first);
    return u_getIntPropertyValue(first, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

QString leadingNumberPrefix(const QString &text) {
    // Two code units hold a whole surrogate pair, so digits beyond the basic plane pass too.
    if (text.isEmpty() || !isNumberCharacter(QStringView(text).left(2)))
        return {};
    // Making a break iterator costs far more than using one, and names are parsed often.
    static thread_local std::unique_ptr<icu::BreakIterator> clusters = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        return U_SUCCESS(status) ? std::move(made) : nullptr;
    }();
    if (!clusters)
        return {};
    // The iterator reads from this string, which must therefore outlive the loop.
    const icu::UnicodeString icuText = toIcu(text);
    clusters->setText(icuText);
    int32_t start = clusters->first();
    int32_t end = clusters->next();
    qsizetype prefixEnd = 0;
    // Boundaries are UTF-16 offsets and index `text` directly: for "12a" prefixEnd goes to 1, then
    // 2, and "a" stops the loop.
    while (end != icu::BreakIterator::DONE) {
        if (!isNumberCharacter(QStringView(text).mid(start, end - start)))
            break;
        prefixEnd = end;
        start = end;
        end = clusters->next();
    }
    return text.left(prefixEnd);
}

} // namespace corvane
