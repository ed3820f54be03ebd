#pragma once

#include <span>
#include <vector>

namespace corvane {

// How wide a table column would be, and how far it may give way when the table is narrow.
struct ColumnWidth {
    int ideal = 0;
    int minimum = 0; // the least it takes while every column's minimum fits
    int least = 0;   // the least it ever takes, when even the minimums do not fit
};

// The widths of columns in a table `available` units wide. Every column gets its ideal width
// while they all fit; otherwise each gives up part of what it has beyond its minimum, in
// proportion to that share, and when even the minimums do not fit, of what it has beyond its
// least width. Never wider in sum than `available` unless the least widths are; never
// narrower than the least widths; no column is widened past its ideal width.
std::vector<int> fitColumnWidths(std::span<const ColumnWidth> columns, int available);

} // namespace corvane
