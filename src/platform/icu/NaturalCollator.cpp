/*
 * Orders names through one ICU collator, made in the constructor for the given locale or else for
 * the root collation. compare() asks the collator directly, while sortKey() has it write bytes
 * that can be compared later without it. With no collator at all, both fall back to Qt's
 * case-blind comparison, which does not read digits by value.
 */
#include "platform/icu/NaturalCollator.h"

namespace corvane {

NaturalCollator::NaturalCollator(const icu::Locale &locale) {
    UErrorCode status = U_ZERO_ERROR;
    m_collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !m_collator) {
        // The root collation is always built into ICU; it still orders sensibly.
        status = U_ZERO_ERROR;
        m_collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!m_collator)
        return;
    status = U_ZERO_ERROR;
    // Secondary strength drops case but keeps accents: "a" equals "A" and differs from "á".
    m_collator->setStrength(icu::Collator::SECONDARY);
    m_collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
}

int NaturalCollator::compare(const QString &a, const QString &b) const {
    if (!m_collator)
        return QString::compare(a, b, Qt::CaseInsensitive);
    UErrorCode status = U_ZERO_ERROR;
    const auto result = m_collator->compare(
        reinterpret_cast<const UChar *>(a.utf16()), static_cast<int32_t>(a.size()),
        reinterpret_cast<const UChar *>(b.utf16()), static_cast<int32_t>(b.size()), status);
    if (U_FAILURE(status))
        return QString::compare(a, b, Qt::CaseInsensitive);
    return static_cast<int>(result);
}

QByteArray NaturalCollator::sortKey(const QString &text) const {
    if (!m_collator)
        return text.toCaseFolded().toUtf8();
    const auto *units = reinterpret_cast<const UChar *>(text.utf16());
    const auto length = static_cast<int32_t>(text.size());
    QByteArray key(64, Qt::Uninitialized);
    // The return value is the size of the whole key even when the buffer is too small: for 100
    // bytes, the first call returns 100 and the second fills the enlarged buffer.
    int32_t needed = m_collator->getSortKey(units, length, reinterpret_cast<uint8_t *>(key.data()),
                                            static_cast<int32_t>(key.size()));
    if (needed > key.size()) {
        key.resize(needed);
        needed = m_collator->getSortKey(units, length, reinterpret_cast<uint8_t *>(key.data()),
                                        static_cast<int32_t>(key.size()));
    }
    key.resize(needed);
    return key;
}

} // namespace corvane
