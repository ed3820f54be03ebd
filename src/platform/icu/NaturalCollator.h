#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <unicode/coll.h>
#include <unicode/locid.h>

namespace corvane {

// The ordering people expect of names in a file listing: locale-aware, case-insensitive,
// runs of digits compared by their numeric value ("pc2" before "PC10").
class NaturalCollator final {
public:
    // The locale defaults to ICU's default, which follows LANG / LC_ALL.
    explicit NaturalCollator(const icu::Locale &locale = icu::Locale::getDefault());

    // Negative, zero or positive, like strcmp.
    int compare(const QString &a, const QString &b) const;
    bool less(const QString &a, const QString &b) const { return compare(a, b) < 0; }

    // A key whose byte order (memcmp) is the order of compare(): sorting many names by
    // their keys is far cheaper than comparing the names again and again.
    QByteArray sortKey(const QString &text) const;

private:
    std::unique_ptr<icu::Collator> m_collator;
};

} // namespace corvane
