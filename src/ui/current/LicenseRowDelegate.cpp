/*
 * Measures and paints list rows by laying out their three texts with QTextLayout. Both sizeHint()
 * and paint() go through layoutRow(), so the height reserved for a row and the lines drawn in it
 * come from the same arithmetic. Sizes are cached by texts, width and font, while the layouts
 * themselves are built again for each paint.
 */
#include "ui/current/LicenseRowDelegate.h"

#include "ui/TextStyles.h"
#include "ui/current/LicenseListModel.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace corvane {

namespace {
// Layout numbers of a row, in device-independent pixels.
constexpr qreal kVerticalPadding = 2;
constexpr qreal kSideMargin = 8;
constexpr qreal kLineSpacing = 2;   // between the name and the serial line
constexpr qreal kColumnSpacing = 8; // between the texts and the time
// Used when neither the option nor the viewport has a width yet.
constexpr int kFallbackWidth = 400;
// The fewest row sizes kept before the cache starts over.
constexpr int kMinSizesKept = 1024;

// A line break inside a name is a line break on screen, not a glyph.
QString displayable(QString text) {
    // QTextLayout breaks a line at the Unicode line separator but not at a plain line feed.
    text.replace(u'\n', QChar::LineSeparator);
    return text;
}

// Lays the text out in lines of `width`, breaking between words where it can and inside a
// word where it must; returns the height.
qreal layOut(QTextLayout &layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A very narrow row can leave a zero or negative width for the texts; at least 1 pixel is
        // used, so the lines still get a usable width.
        line.setLineWidth(qMax<qreal>(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

qreal naturalWidth(const QString &text, const QFont &font) {
    qreal widest = 0;
    const QFontMetricsF metrics(font);
    // Measured line by line, because horizontalAdvance() would add up the parts of a text with
    // breaks as if they stood side by side.
    for (const QString &line : text.split(QChar::LineSeparator))
        widest = qMax(widest, metrics.horizontalAdvance(line));
    return widest;
}
} // namespace

// One row laid out for one width. The layouts are held by pointer because QTextLayout can be
// neither copied nor moved, and the row is returned by value.
struct LicenseRowDelegate::RowLayout {
    std::unique_ptr<QTextLayout> name;
    std::unique_ptr<QTextLayout> serial;
    std::unique_ptr<QTextLayout> time;
    qreal nameHeight = 0;
    qreal timeWidth = 0;
    qreal timeHeight = 0;
    qreal naturalWidth = 0;
    qreal height = 0;
};

LicenseRowDelegate::LicenseRowDelegate(QAbstractItemView *view)
    : QStyledItemDelegate(view)
    , m_view(view) {}

int LicenseRowDelegate::availableWidth(const QStyleOptionViewItem &option) const {
    if (option.rect.width() > 0)
        return option.rect.width();
    if (m_view && m_view->viewport()->width() > 0)
        return m_view->viewport()->width();
    return kFallbackWidth;
}

LicenseRowDelegate::RowLayout LicenseRowDelegate::layoutRow(const QStyleOptionViewItem &option,
                                                            const QModelIndex &index,
                                                            int width) const {
    const QFont nameFont = option.font;
    const QFont caption = captionFont(option.font);
    const QFont timeFont = monospacedDigitsFont(caption);
    const QString name = displayable(index.data(Qt::DisplayRole).toString());
    const QString serial = displayable(index.data(LicenseListModel::SerialLineRole).toString());
    const QString time = index.data(LicenseListModel::FirstSeenTimeRole).toString();

    RowLayout row;
    row.name = std::make_unique<QTextLayout>(name, nameFont);
    row.serial = std::make_unique<QTextLayout>(serial, caption);
    row.time = std::make_unique<QTextLayout>(time, timeFont);

    row.timeWidth = std::ceil(QFontMetricsF(timeFont).horizontalAdvance(time));
    // What is left for the name and serial: at width 300 with a time 50 wide, 300 - 16 - 8 - 50 =
    // 226.
    const qreal textWidth = width - 2 * kSideMargin - kColumnSpacing - row.timeWidth;
    row.nameHeight = layOut(*row.name, textWidth);
    const qreal serialHeight = layOut(*row.serial, textWidth);
    // The extra pixel keeps rounding from wrapping a time that just fits.
    row.timeHeight = layOut(*row.time, row.timeWidth + 1);

    // The same margins and gap as in textWidth, added instead of subtracted, so a row given its
    // natural width has room for its widest unwrapped line.
    row.naturalWidth = 2 * kSideMargin + kColumnSpacing + row.timeWidth +
                       qMax(naturalWidth(name, nameFont), naturalWidth(serial, caption));
    // The taller side decides: a name of 32 and a serial line of 13 make 47 with the spacing, and
    // 51 with the padding above and below.
    const qreal textHeight = qMax(row.nameHeight + kLineSpacing + serialHeight, row.timeHeight);
    row.height = std::ceil(textHeight + 2 * kVerticalPadding);
    return row;
}

QSize LicenseRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const int width = availableWidth(opt);
    // The key holds everything layoutRow() reads for the size; a new input there must be added
    // here too, or stale sizes would be returned.
    SizeKey key{index.data(Qt::DisplayRole).toString(),
                index.data(LicenseListModel::SerialLineRole).toString(),
                index.data(LicenseListModel::FirstSeenTimeRole).toString(), width, opt.font};
    if (const auto it = m_sizes.constFind(key); it != m_sizes.constEnd())
        return *it;

    const RowLayout row = layoutRow(opt, index, width);
    const QSize size(qMin(width, static_cast<int>(std::ceil(row.naturalWidth))),
                     static_cast<int>(row.height));
    // Rows that left and widths no longer shown pile up; starting over now and then is cheaper
    // than tracking them.
    if (m_sizes.size() > std::max(kMinSizesKept, 4 * index.model()->rowCount()))
        m_sizes.clear();
    // Inserted after the possible clearing, so the newest size stays in the cache.
    m_sizes.insert(std::move(key), size);
    return size;
}

void LicenseRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // The style paints the row's background (hover, focus); the texts are ours.
    opt.text.clear();
    opt.icon = QIcon();
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const QRect rect = option.rect;
    const RowLayout row = layoutRow(opt, index, rect.width());
    // An enabled row takes the Active colours even in a window without focus.
    const QPalette::ColorGroup group =
        (opt.state & QStyle::State_Enabled) ? QPalette::Active : QPalette::Disabled;

    painter->save();
    const qreal left = rect.left() + kSideMargin;
    const qreal top = rect.top() + kVerticalPadding;
    painter->setPen(opt.palette.color(group, QPalette::Text));
    row.name->draw(painter, QPointF(left, top));
    painter->setPen(secondaryTextColor(opt.palette));
    row.serial->draw(painter, QPointF(left, top + row.nameHeight + kLineSpacing));
    // QRect::right() is the last pixel inside, hence the + 1: a rect from 0 with width 300 and a
    // time 50 wide puts the time at 299 + 1 - 8 - 50 = 242. It is centred on the full row height.
    row.time->draw(painter, QPointF(rect.right() + 1 - kSideMargin - row.timeWidth,
                                    rect.top() + (rect.height() - row.timeHeight) / 2));
    painter->restore();
}

} // namespace corvane
