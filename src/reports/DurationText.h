#pragma once

#include <QString>

namespace corvane {

// A total time as shown in the History table: "1m" at least, "1h 30m" under a day, and
// "2d 2h" from one day on (minutes are dropped then). Units are fixed, not localized.
QString durationText(double totalSeconds);

} // namespace corvane
