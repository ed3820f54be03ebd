#pragma once

#include <QColor>
#include <QtGlobal>

namespace corvane {

// The look of every printout and copied picture, in points. Printing is black on white,
// whatever palette the screen uses.
namespace print_style {

inline constexpr qreal kPadding = 16;      // around the whole content, on all four edges
inline constexpr qreal kColumnSpacing = 8; // between the columns of a table
inline constexpr qreal kRowSpacing = 2;    // between the rows of a table
inline constexpr qreal kDividerThickness = 1;

inline constexpr qreal kTitlePoints = 17;        // a header's title, bold
inline constexpr qreal kSubtitlePoints = 11;     // a header's subtitle
inline constexpr qreal kGeneratedPoints = 10;    // a header's "Generated " line
inline constexpr qreal kHeaderSpacing = 3;       // between the lines of a header
inline constexpr qreal kDividerTopPadding = 2;   // above a header's divider
inline constexpr qreal kHeaderBottomPadding = 6; // below the whole header

inline QColor textColor() {
    return QColor(0, 0, 0);
}
inline QColor secondaryTextColor() {
    return QColor(0x80, 0x80, 0x80);
}
inline QColor dividerColor() {
    return QColor(0xB4, 0xB4, 0xB4);
}
inline QColor backgroundColor() {
    return QColor(0xFF, 0xFF, 0xFF);
}

} // namespace print_style

} // namespace corvane
