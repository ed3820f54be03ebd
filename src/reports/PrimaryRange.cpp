/*
 * Maps each kind of period to fixed English text, through a switch without a default so that a
 * compiler can warn when a new kind has no case.
 */
#include "reports/PrimaryRange.h"

namespace corvane {

QString menuLabel(PrimaryRange range) {
    switch (range) {
    case PrimaryRange::allTime:
        return QStringLiteral("All Time");
    case PrimaryRange::thisYear:
        return QStringLiteral("This Year");
    case PrimaryRange::thisMonth:
        return QStringLiteral("This Month");
    case PrimaryRange::thisWeek:
        return QStringLiteral("This Week");
    case PrimaryRange::specificYear:
        return QStringLiteral("Year");
    case PrimaryRange::specificMonth:
        return QStringLiteral("Month");
    case PrimaryRange::specificWeek:
        return QStringLiteral("Week");
    }
    // Reached only with a value that is no enumerator; the result is then a null string.
    return {};
}

} // namespace corvane
