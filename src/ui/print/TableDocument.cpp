/*
 * Lays out and paints a table as a header, column titles over a divider, and rows stacked beneath.
 * Measuring, painting and page breaks all start from layoutFor, which keeps the result for one
 * width, so they agree on every position. The cells of a row are asked for when needed and not
 * stored, so the row source must give the same text at measuring and at painting.
 */
#include "ui/print/TableDocument.h"

#include "ui/print/PrintFonts.h"
#include "ui/print/PrintHeaderLayout.h"
#include "ui/print/PrintStyle.h"
#include "ui/print/PrintText.h"
#include "ui/print/RowStack.h"

#include <QPainter>
#include <algorithm>
#include <optional>

namespace corvane {

namespace {

using namespace print_style;

class TableDocument final : public PrintableDocument {
public:
    // m_header and m_titleStyle read m_table rather than the moved-from parameter, which relies on
    // m_table being declared before them.
    TableDocument(PrintTable table, const CalendarContext &calendar)
        : m_table(std::move(table))
        , m_header(m_table.header, calendar)
        , m_titleStyle(titleStyle(m_table.fontSize)) {
        for (const PrintColumn &column : m_table.columns)
            m_cellStyles.push_back(
                {column.monospacedDigits ? printDigitsFont() : printBaseFont(), m_table.fontSize});
    }

    qreal heightForWidth(qreal width) const override { return layoutFor(width).height; }
    // The last row, or the divider in a table without rows, ends exactly one padding above the
    // full height.
    qreal contentBottom(qreal width) const override { return layoutFor(width).height - kPadding; }

    void paint(QPainter &painter, const QRectF &visible, qreal width) const override {
        const Layout &layout = layoutFor(width);
        // Strict on both sides: a block that merely touches the band's edge is left out, so one
        // that starts exactly at a page break is painted only on the next page.
        const auto intersects = [&](qreal top, qreal bottom) {
            return top < visible.bottom() && bottom > visible.top();
        };
        if (intersects(kPadding, layout.columnsTop))
            m_header.paint(painter, kPadding, kPadding, width - 2 * kPadding);
        if (intersects(layout.columnsTop, layout.rowsTop))
            paintColumnTitles(painter, layout);
        if (layout.rows.count() == 0)
            return;
        // RowStack counts from the top of the first row, hence the subtraction. A band starting
        // above the rows gives a negative value, which yields row 0.
        const qsizetype first = layout.rows.firstEndingAfter(visible.top() - layout.rowsTop);
        for (qsizetype row = first; row < layout.rows.count(); ++row) {
            const qreal top = layout.rowsTop + layout.rows.top(row);
            if (top >= visible.bottom())
                break;
            paintRow(painter, top, cellsOf(row));
        }
    }

    // With rowsTop 100 and rows 12 high and 2 apart, a page ending at 120 falls in row 1 (114 to
    // 126) and is pulled up to 114; one ending at 113 lies in the gap and stays there.
    qreal pageBreak(qreal top, qreal y, qreal width) const override {
        const Layout &layout = layoutFor(width);
        // Blocks that a page must not end inside: the header, the column titles with their
        // divider, and each row.
        qreal blockTop = y;
        if (y > kPadding && y < layout.columnsTop) {
            blockTop = kPadding;
        } else if (y > layout.columnsTop && y < layout.rowsTop) {
            blockTop = layout.columnsTop;
        } else if (y > layout.rowsTop) {
            const qsizetype row = layout.rows.firstEndingAfter(y - layout.rowsTop);
            if (row < layout.rows.count() && layout.rowsTop + layout.rows.top(row) < y)
                blockTop = layout.rowsTop + layout.rows.top(row);
        }
        // A block taller than the page is cut where the page ends.
        return blockTop > top ? blockTop : y;
    }

private:
    struct Layout {
        qreal width = -1;
        qreal columnsTop = 0; // top of the column titles
        qreal dividerTop = 0; // of the divider under the titles
        qreal rowsTop = 0;    // top of the first row
        qreal height = 0;     // of the whole content
        qreal titleRowHeight = 0;
        RowStack rows;
    };

    static PrintTextStyle titleStyle(qreal points) {
        QFont font = printBaseFont();
        font.setBold(true);
        return {font, points};
    }

    std::vector<PrintCell> cellsOf(qsizetype row) const {
        std::vector<PrintCell> cells;
        if (m_table.row)
            cells = m_table.row(row);
        // Callers index the cells by column, so a short row is filled up with default cells and a
        // long one is cut.
        cells.resize(m_table.columns.size());
        return cells;
    }

    // Must choose by singleLine just as paintCell does, or the text would not match the height
    // reserved for it.
    qreal cellHeight(const PrintColumn &column, const QString &text,
                     const PrintTextStyle &style) const {
        return column.singleLine ? printLineHeight(style)
                                 : printTextHeight(text, style, column.width);
    }

    // Measured once per width: rows of single-line columns all have one height and need
    // neither measuring nor storage; otherwise each row is asked for once.
    const Layout &layoutFor(qreal width) const {
        // The returned reference describes this width only until a call with another width
        // replaces m_layout.
        if (m_layout && m_layout->width == width)
            return *m_layout;
        Layout layout;
        layout.width = width;
        layout.columnsTop = kPadding + m_header.height(width - 2 * kPadding);

        // One line is the minimum, even with no columns or only empty titles.
        qreal titleRowHeight = printLineHeight(m_titleStyle);
        qreal lineHeight = 0;
        bool allSingleLine = true;
        for (size_t c = 0; c < m_table.columns.size(); ++c) {
            const PrintColumn &column = m_table.columns[c];
            titleRowHeight =
                std::max(titleRowHeight, cellHeight(column, column.title, m_titleStyle));
            // Columns may use different fonts, so the tallest line sets the height for all of
            // them.
            lineHeight = std::max(lineHeight, printLineHeight(m_cellStyles[c]));
            allSingleLine = allSingleLine && column.singleLine;
        }
        // No column has set a line height here, and the rows would otherwise collapse to their
        // spacing alone.
        if (m_table.columns.empty())
            lineHeight = printLineHeight({printBaseFont(), m_table.fontSize});
        layout.titleRowHeight = titleRowHeight;
        // For titles 14 high the divider sits 16 below columnsTop and the rows start 19 below it:
        // 14 + 2 + 1 + 2.
        layout.dividerTop = layout.columnsTop + titleRowHeight + kRowSpacing;
        layout.rowsTop = layout.dividerTop + kDividerThickness + kRowSpacing;

        if (allSingleLine) {
            layout.rows = RowStack::uniform(m_table.rowCount, lineHeight, kRowSpacing);
        } else {
            layout.rows = RowStack::measured(m_table.rowCount, kRowSpacing, [&](qsizetype row) {
                const std::vector<PrintCell> cells = cellsOf(row);
                // Starting from the height of one line covers the single-line columns, which the
                // loop skips.
                qreal height = lineHeight;
                for (size_t c = 0; c < m_table.columns.size(); ++c) {
                    const PrintColumn &column = m_table.columns[c];
                    if (!column.singleLine)
                        height =
                            std::max(height, cellHeight(column, cells[c].text, m_cellStyles[c]));
                }
                return height;
            });
        }
        // RowStack::height leaves out the spacing after the last row, so only the padding follows
        // it.
        const qreal bottom = layout.rows.count() > 0 ? layout.rowsTop + layout.rows.height()
                                                     : layout.dividerTop + kDividerThickness;
        layout.height = bottom + kPadding;
        m_layout = std::move(layout);
        return *m_layout;
    }

    void paintCell(QPainter &painter, const PrintColumn &column, const QString &text,
                   const PrintTextStyle &style, QPointF topLeft) const {
        const Qt::Alignment alignment = column.trailing ? Qt::AlignRight : Qt::AlignLeft;
        if (column.singleLine)
            paintElidedLine(painter, text, style, topLeft, column.width, alignment);
        else
            paintWrappedText(painter, text, style, topLeft, column.width, alignment);
    }

    void paintColumnTitles(QPainter &painter, const Layout &layout) const {
        painter.save();
        painter.setPen(textColor());
        qreal x = kPadding;
        for (const PrintColumn &column : m_table.columns) {
            paintCell(painter, column, column.title, m_titleStyle, QPointF(x, layout.columnsTop));
            x += column.width + m_table.columnSpacing;
        }
        // The divider runs the full width between the paddings, even where the columns take up
        // less.
        painter.fillRect(
            QRectF(kPadding, layout.dividerTop, layout.width - 2 * kPadding, kDividerThickness),
            dividerColor());
        painter.restore();
    }

    void paintRow(QPainter &painter, qreal top, const std::vector<PrintCell> &cells) const {
        painter.save();
        qreal x = kPadding;
        for (size_t c = 0; c < m_table.columns.size(); ++c) {
            const PrintColumn &column = m_table.columns[c];
            painter.setPen(cells[c].secondary ? secondaryTextColor() : textColor());
            paintCell(painter, column, cells[c].text, m_cellStyles[c], QPointF(x, top));
            // The same step as in paintColumnTitles, which keeps the cells under their titles.
            x += column.width + m_table.columnSpacing;
        }
        painter.restore();
    }

    PrintTable m_table;
    PrintHeaderLayout m_header;
    PrintTextStyle m_titleStyle;              // of the column titles
    std::vector<PrintTextStyle> m_cellStyles; // one per column
    mutable std::optional<Layout> m_layout;   // for the width last asked
};

} // namespace

qreal columnsWidth(const PrintTable &table) {
    qreal width = 0;
    for (const PrintColumn &column : table.columns)
        width += column.width;
    // Spacing goes between columns only: widths 100, 80 and 60 spaced 8 apart make 240 + 16 = 256,
    // without the padding around the content. The size is unsigned, so without this check an empty
    // table would wrap round to a huge count.
    if (table.columns.size() > 1)
        width += static_cast<qreal>(table.columns.size() - 1) * table.columnSpacing;
    return width;
}

std::unique_ptr<PrintableDocument> makeTableDocument(PrintTable table,
                                                     const CalendarContext &calendar) {
    return std::make_unique<TableDocument>(std::move(table), calendar);
}

} // namespace corvane
