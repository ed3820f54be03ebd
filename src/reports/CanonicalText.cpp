/*
 * Compares strings by their NFC form, with cheap tests before ICU is asked to normalize. When ICU
 * reports an error, the text is used as it stands.
 */
#include "reports/CanonicalText.h"

#include "platform/icu/IcuString.h"

#include <unicode/normalizer2.h>

namespace corvane {

namespace {

const icu::Normalizer2 *nfc() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *instance = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? instance : nullptr;
}

} // namespace

bool isPlainAscii(QStringView text) {
    // No early exit: the loop vectorizes, and names are short.
    char16_t seen = 0;
    // A unit at or above 0x80 leaves a high bit in the result: 0x61 | 0xE9 is 0xE9, so the test
    // fails. Empty text passes.
    for (const QChar c : text)
        seen |= c.unicode();
    return seen < 0x80;
}

QString canonicalForm(const QString &text) {
    if (isPlainAscii(text))
        return text;
    const icu::Normalizer2 *normalizer = nfc();
    if (!normalizer)
        return text;
    const icu::UnicodeString source = toIcu(text);
    UErrorCode status = U_ZERO_ERROR;
    if (normalizer->isNormalized(source, status) && U_SUCCESS(status))
        return text;
    // ICU calls do nothing when handed a failed status, so it is cleared first.
    status = U_ZERO_ERROR;
    const icu::UnicodeString normalized = normalizer->normalize(source, status);
    return U_SUCCESS(status) ? fromIcu(normalized) : text;
}

bool canonicallyEqual(const QString &a, const QString &b) {
    if (a == b)
        return true;
    // ASCII is its own NFC form, so two different ASCII strings can't be equivalent.
    if (isPlainAscii(a) && isPlainAscii(b))
        return false;
    return canonicalForm(a) == canonicalForm(b);
}

} // namespace corvane
