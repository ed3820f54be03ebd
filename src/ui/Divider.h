#pragma once

class QFrame;
class QWidget;

namespace corvane {

// A thin horizontal line between the parts of a tab.
QFrame *makeDivider(QWidget *parent);

} // namespace corvane
