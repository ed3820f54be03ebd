#pragma once

#include <QColor>
#include <QFont>

class QPalette;

namespace corvane {

// The few text styles the tabs share, derived from the desktop's fonts and palette so that
// they follow its size and its light or dark scheme.

// The smaller font of secondary lines (serials, counts, times).
QFont captionFont(const QFont &base);
// A font whose digits all have the same width, so columns of times line up.
QFont monospacedDigitsFont(const QFont &base);
// Text that matters less than its neighbours.
QColor secondaryTextColor(const QPalette &palette);

} // namespace corvane
