#pragma once

#include <QtGlobal>
#include <functional>
#include <vector>

namespace corvane {

// The vertical extents of a stack of rows a fixed spacing apart, the first at y = 0. Rows of
// one height need no storage; measured rows keep one running total per row, so a long table
// costs a number per row and finding the rows of a band is a binary search.
class RowStack final {
public:
    RowStack() = default;
    static RowStack uniform(qsizetype count, qreal rowHeight, qreal spacing);
    static RowStack measured(qsizetype count, qreal spacing,
                             const std::function<qreal(qsizetype row)> &heightOf);

    qsizetype count() const { return m_count; }
    qreal top(qsizetype row) const;
    qreal bottom(qsizetype row) const;
    // From the top of the first row to the bottom of the last; 0 without rows.
    qreal height() const { return m_count > 0 ? bottom(m_count - 1) : 0; }
    // The first row that ends below y (its bottom > y); count() when there is none.
    qsizetype firstEndingAfter(qreal y) const;

private:
    qsizetype m_count = 0;
    qreal m_spacing = 0;
    qreal m_rowHeight = 0;     // of every row, when m_tops is empty
    std::vector<qreal> m_tops; // measured: the top of each row, then the end of the last spacing
};

} // namespace corvane
