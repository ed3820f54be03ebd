#include "reports/DurationText.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvane {

namespace {

constexpr std::int64_t kMinutesPerHour = 60;
constexpr std::int64_t kMinutesPerDay = 1440;

// Whole minutes truncated toward zero, held within the 64-bit range.
std::int64_t wholeMinutes(double totalSeconds) {
    const double minutes = std::trunc(totalSeconds / 60.0);
    if (std::isnan(minutes))
        return 0;
    // 2^63 as a double; the largest double below it converts exactly.
    constexpr double kLimit = 9223372036854775808.0;
    if (minutes >= kLimit)
        return std::numeric_limits<std::int64_t>::max();
    if (minutes < -kLimit)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(minutes);
}

} // namespace

QString durationText(double totalSeconds) {
    const std::int64_t minutes = wholeMinutes(totalSeconds);
    // Anything shorter than a minute, and a negative total, still reads as one minute.
    const std::int64_t m = std::max<std::int64_t>(minutes, 1);
    if (minutes >= kMinutesPerDay) {
        return QString::number(m / kMinutesPerDay) + QStringLiteral("d ") +
               QString::number((m % kMinutesPerDay) / kMinutesPerHour) + QStringLiteral("h");
    }
    if (m % kMinutesPerDay >= kMinutesPerHour) {
        return QString::number(m / kMinutesPerHour) + QStringLiteral("h ") +
               QString::number(m % kMinutesPerHour) + QStringLiteral("m");
    }
    return QString::number(m) + QStringLiteral("m");
}

} // namespace corvane
