#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/print/PrintHeader.h"

#include <QString>

class QPainter;

namespace corvane {

// A PrintHeader laid out for printing: the title, the subtitle when it is not empty, the
// "Generated " line, a divider, and the space below it. The generated instant is formatted
// once, in the given locale and zone.
class PrintHeaderLayout final {
public:
    explicit PrintHeaderLayout(PrintHeader header,
                               const CalendarContext &calendar = CalendarContext());

    // The height laid out `width` points wide, including the space below the divider.
    qreal height(qreal width) const;
    // Paints the header with its top left at (x, y), `width` points wide.
    void paint(QPainter &painter, qreal x, qreal y, qreal width) const;

    const PrintHeader &header() const { return m_header; }
    // "Generated " followed by the instant's abbreviated date and shortened time.
    const QString &generatedText() const { return m_generatedText; }

private:
    PrintHeader m_header;
    QString m_generatedText;
};

} // namespace corvane
