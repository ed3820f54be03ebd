#include "ui/StatusDot.h"

#include "ui/TextStyles.h"

#include <QPainter>

namespace corvane {

namespace {
constexpr int kDiameter = 8;
// A green that reads as "on" against light and dark window backgrounds alike.
constexpr QColor kActiveGreen(0x34, 0xc7, 0x59);
} // namespace

StatusDot::StatusDot(QWidget *parent)
    : QWidget(parent) {
    setFixedSize(kDiameter, kDiameter);
}

void StatusDot::setActive(bool active) {
    if (active == m_active)
        return;
    m_active = active;
    update();
}

QColor StatusDot::color() const {
    return m_active ? kActiveGreen : secondaryTextColor(palette());
}

void StatusDot::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color());
    painter.drawEllipse(QRectF(rect()));
}

} // namespace corvane
