/*
 * Builds a sunken horizontal line as a child of the given widget.
 */
#include "ui/Divider.h"

#include <QFrame>

namespace corvane {

QFrame *makeDivider(QWidget *parent) {
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace corvane
