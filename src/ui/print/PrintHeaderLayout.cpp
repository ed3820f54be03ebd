/*
 * Measures and paints the heading of a printout. The "Generated" text is built once in the
 * constructor, so height() and paint() work on the same string. Both step through the same blocks
 * with the same styles and spacing; a change to one must be matched in the other, or the content
 * below would overlap the header or sit too low.
 */
#include "ui/print/PrintHeaderLayout.h"

#include "platform/icu/DateFormat.h"
#include "ui/print/PrintFonts.h"
#include "ui/print/PrintStyle.h"
#include "ui/print/PrintText.h"

#include <QPainter>

namespace corvane {

namespace {

using namespace print_style;

PrintTextStyle titleStyle() {
    QFont font = printBaseFont();
    font.setBold(true);
    return {font, kTitlePoints};
}

PrintTextStyle subtitleStyle() {
    return {printBaseFont(), kSubtitlePoints};
}

PrintTextStyle generatedStyle() {
    return {printBaseFont(), kGeneratedPoints};
}

} // namespace

// The generated text reads m_header, not the moved-from parameter, which works because m_header is
// declared first and so initialized first.
PrintHeaderLayout::PrintHeaderLayout(PrintHeader header, const CalendarContext &calendar)
    : m_header(std::move(header))
    , m_generatedText(QStringLiteral("Generated ") +
                      DateFormat::abbreviatedDateTime(calendar).format(m_header.generated)) {}

qreal PrintHeaderLayout::height(qreal width) const {
    qreal y = printTextHeight(m_header.title, titleStyle(), width) + kHeaderSpacing;
    if (!m_header.subtitle.isEmpty())
        y += printTextHeight(m_header.subtitle, subtitleStyle(), width) + kHeaderSpacing;
    y += printTextHeight(m_generatedText, generatedStyle(), width) + kHeaderSpacing;
    // The bottom padding counts towards the height although paint() draws nothing there.
    return y + kDividerTopPadding + kDividerThickness + kHeaderBottomPadding;
}

void PrintHeaderLayout::paint(QPainter &painter, qreal x, qreal y, qreal width) const {
    painter.save();
    painter.setPen(textColor());
    paintWrappedText(painter, m_header.title, titleStyle(), QPointF(x, y), width);
    y += printTextHeight(m_header.title, titleStyle(), width) + kHeaderSpacing;

    // Set outside the condition because the generated line uses this colour too, even without a
    // subtitle.
    painter.setPen(secondaryTextColor());
    if (!m_header.subtitle.isEmpty()) {
        paintWrappedText(painter, m_header.subtitle, subtitleStyle(), QPointF(x, y), width);
        y += printTextHeight(m_header.subtitle, subtitleStyle(), width) + kHeaderSpacing;
    }
    paintWrappedText(painter, m_generatedText, generatedStyle(), QPointF(x, y), width);
    y += printTextHeight(m_generatedText, generatedStyle(), width) + kHeaderSpacing;

    y += kDividerTopPadding;
    painter.fillRect(QRectF(x, y, width, kDividerThickness), dividerColor());
    painter.restore();
}

} // namespace corvane
