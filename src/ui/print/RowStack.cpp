/*
 * Answers where each row of a table starts and ends, by a formula when all rows share one height
 * and from running totals otherwise; an empty m_tops is what tells the two kinds apart.
 */
#include "ui/print/RowStack.h"

namespace corvane {

RowStack RowStack::uniform(qsizetype count, qreal rowHeight, qreal spacing) {
    RowStack stack;
    stack.m_count = qMax<qsizetype>(count, 0);
    stack.m_rowHeight = rowHeight;
    stack.m_spacing = spacing;
    return stack;
}

RowStack RowStack::measured(qsizetype count, qreal spacing,
                            const std::function<qreal(qsizetype row)> &heightOf) {
    RowStack stack;
    stack.m_count = qMax<qsizetype>(count, 0);
    stack.m_spacing = spacing;
    // One entry more than there are rows, so even zero rows leave m_tops non-empty. Heights 10 and
    // 20 spaced 2 apart give 0, 12, 34, and row 1 ends at 34 - 2 = 32.
    stack.m_tops.reserve(static_cast<size_t>(stack.m_count) + 1);
    qreal y = 0;
    stack.m_tops.push_back(y);
    for (qsizetype row = 0; row < stack.m_count; ++row) {
        y += heightOf(row) + spacing;
        stack.m_tops.push_back(y);
    }
    return stack;
}

qreal RowStack::top(qsizetype row) const {
    if (m_tops.empty())
        return static_cast<qreal>(row) * (m_rowHeight + m_spacing);
    return m_tops[static_cast<size_t>(row)];
}

qreal RowStack::bottom(qsizetype row) const {
    if (m_tops.empty())
        return top(row) + m_rowHeight;
    return m_tops[static_cast<size_t>(row) + 1] - m_spacing;
}

// Halving the range works only while the bottoms never decrease from row to row.
qsizetype RowStack::firstEndingAfter(qreal y) const {
    qsizetype low = 0;
    qsizetype high = m_count;
    while (low < high) {
        const qsizetype middle = low + (high - low) / 2;
        if (bottom(middle) > y)
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace corvane
