#include "ui/SymbolGlyphs.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <algorithm>

namespace corvane {

namespace {

// Drawn on a 24 × 24 grid with round ends and joins; the painter is scaled to the icon's size.
constexpr qreal kGrid = 24;
constexpr qreal kStroke = 2;

using Glyph = void (*)(QPainter &);

void stroke(QPainter &painter, const QPainterPath &path) {
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// Filled in the ink, which is the pen's colour.
void fill(QPainter &painter, const QPainterPath &path) {
    painter.fillPath(path, painter.pen().color());
}

QPainterPath circle(QPointF centre, qreal radius) {
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

// An arc around `centre`, angles in degrees counter-clockwise from three o'clock.
QPainterPath arc(QPointF centre, qreal radius, qreal start, qreal sweep) {
    const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
    QPainterPath path;
    path.arcMoveTo(box, start);
    path.arcTo(box, start, sweep);
    return path;
}

// A dot and two waves on either side: something on the network, announcing itself.
void radioWaves(QPainter &painter) {
    const QPointF centre(12, 12);
    fill(painter, circle(centre, 2.5));
    for (const qreal radius : {5.5, 9.5}) {
        stroke(painter, arc(centre, radius, -40, 80));
        stroke(painter, arc(centre, radius, 140, 80));
    }
}

// A clipboard holding a bulleted list: the log.
void listClipboard(QPainter &painter) {
    QPainterPath board;
    board.addRoundedRect(QRectF(4.5, 4, 15, 18), 2, 2);
    stroke(painter, board);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(8.5, 2, 7, 4), 1.5, 1.5);
    fill(painter, clip);
    for (const qreal y : {10.5, 14.0, 17.5}) {
        fill(painter, circle(QPointF(8.5, y), 1.1));
        QPainterPath line;
        line.moveTo(11.5, y);
        line.lineTo(16, y);
        stroke(painter, line);
    }
}

// Three bars on a base line: counts over time.
void barChart(QPainter &painter) {
    QPainterPath base;
    base.moveTo(3, 20.5);
    base.lineTo(21, 20.5);
    stroke(painter, base);
    const QRectF bars[] = {QRectF(5, 12, 3.5, 6.5), QRectF(10.25, 5, 3.5, 13.5),
                           QRectF(15.5, 9, 3.5, 9.5)};
    for (const QRectF &bar : bars) {
        QPainterPath path;
        path.addRoundedRect(bar, 1, 1);
        fill(painter, path);
    }
}

// A clock with an arrow running back around it: what happened before.
void clockArrow(QPainter &painter) {
    const QPointF centre(12, 12.5);
    const qreal radius = 8.5;
    // From the lower left, counter-clockwise over the top, ending at the upper left.
    const qreal start = 210;
    const qreal sweep = 300;
    stroke(painter, arc(centre, radius, start, sweep));
    const qreal end = qDegreesToRadians(start + sweep);
    const QPointF tip(centre.x() + radius * std::cos(end), centre.y() - radius * std::sin(end));
    // Moving counter-clockwise on screen (y down).
    const QPointF heading(-std::sin(end), -std::cos(end));
    QPainterPath head;
    for (const qreal turn : {qDegreesToRadians(150.0), qDegreesToRadians(-150.0)}) {
        const QPointF back(heading.x() * std::cos(turn) - heading.y() * std::sin(turn),
                           heading.x() * std::sin(turn) + heading.y() * std::cos(turn));
        head.moveTo(tip);
        head.lineTo(tip + back * 4);
    }
    stroke(painter, head);
    QPainterPath hands;
    hands.moveTo(12, 8);
    hands.lineTo(12, 12.5);
    hands.lineTo(15, 14.5);
    stroke(painter, hands);
}

// A lens and its handle: looking for something.
void magnifyingGlass(QPainter &painter) {
    stroke(painter, circle(QPointF(10, 10), 6.5));
    QPainterPath handle;
    handle.moveTo(14.8, 14.8);
    handle.lineTo(20.5, 20.5);
    painter.save();
    QPen pen = painter.pen();
    pen.setWidthF(kStroke * 1.5);
    painter.setPen(pen);
    stroke(painter, handle);
    painter.restore();
}

// An exclamation mark in a triangle: something went wrong.
void warningTriangle(QPainter &painter) {
    QPainterPath triangle;
    triangle.moveTo(12, 3.5);
    triangle.lineTo(21.5, 20);
    triangle.lineTo(2.5, 20);
    triangle.closeSubpath();
    stroke(painter, triangle);
    QPainterPath bar;
    bar.moveTo(12, 9.5);
    bar.lineTo(12, 13.5);
    stroke(painter, bar);
    fill(painter, circle(QPointF(12, 16.75), 1.2));
}

// A sheet and a pencil: choose something.
void squarePencil(QPainter &painter) {
    QPainterPath sheet;
    sheet.moveTo(11, 5);
    sheet.lineTo(6, 5);
    sheet.quadTo(4, 5, 4, 7);
    sheet.lineTo(4, 18);
    sheet.quadTo(4, 20, 6, 20);
    sheet.lineTo(17, 20);
    sheet.quadTo(19, 20, 19, 18);
    sheet.lineTo(19, 13);
    stroke(painter, sheet);
    QPainterPath pencil;
    pencil.moveTo(18, 3.5);
    pencil.lineTo(20.5, 6);
    pencil.lineTo(12.5, 14);
    pencil.lineTo(9.5, 14.5);
    pencil.lineTo(10, 11.5);
    pencil.closeSubpath();
    stroke(painter, pencil);
}

// A calendar page with a warning badge: no data in the chosen period.
void calendarBadge(QPainter &painter) {
    const QPointF badge(17.5, 17.5);
    const qreal badgeRadius = 5;
    painter.save();
    // The page stops short of the badge, so the two read apart.
    QPainterPath outside;
    outside.addRect(QRectF(0, 0, kGrid, kGrid));
    outside = outside.subtracted(circle(badge, badgeRadius + 2));
    painter.setClipPath(outside, Qt::IntersectClip);
    QPainterPath page;
    page.addRoundedRect(QRectF(3, 5, 15, 14), 2, 2);
    page.moveTo(3, 9.5);
    page.lineTo(18, 9.5);
    for (const qreal x : {7.0, 14.0}) {
        page.moveTo(x, 3);
        page.lineTo(x, 6.5);
    }
    stroke(painter, page);
    painter.restore();
    stroke(painter, circle(badge, badgeRadius));
    QPainterPath bar;
    bar.moveTo(badge.x(), badge.y() - 2.5);
    bar.lineTo(badge.x(), badge.y() + 0.5);
    stroke(painter, bar);
    fill(painter, circle(QPointF(badge.x(), badge.y() + 2.6), 0.9));
}

const QHash<QString, Glyph> &glyphs() {
    static const QHash<QString, Glyph> table{
        {QStringLiteral("dot.radiowaves.left.and.right"), radioWaves},
        {QStringLiteral("list.bullet.clipboard"), listClipboard},
        {QStringLiteral("chart.bar.xaxis"), barChart},
        {QStringLiteral("clock.arrow.circlepath"), clockArrow},
        {QStringLiteral("magnifyingglass"), magnifyingGlass},
        {QStringLiteral("exclamationmark.triangle"), warningTriangle},
        {QStringLiteral("square.and.pencil"), squarePencil},
        {QStringLiteral("calendar.badge.exclamationmark"), calendarBadge},
    };
    return table;
}

} // namespace

bool hasSymbolGlyph(const QString &symbolName) {
    return glyphs().contains(symbolName);
}

bool paintSymbolGlyph(QPainter &painter, const QString &symbolName, const QRectF &rect,
                      const QColor &ink) {
    const Glyph glyph = glyphs().value(symbolName);
    if (!glyph)
        return false;
    const qreal side = std::min(rect.width(), rect.height());
    if (!(side > 0))
        return true;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(rect.center().x() - side / 2, rect.center().y() - side / 2);
    painter.scale(side / kGrid, side / kGrid);
    QPen pen(ink, kStroke, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    glyph(painter);
    painter.restore();
    return true;
}

} // namespace corvane
