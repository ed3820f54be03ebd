#pragma once

#include <QIcon>
#include <QString>

namespace corvane {

// The icon for one of the system's symbol names ("trash", "magnifyingglass", …), taken
// from the desktop's icon theme. Never null: when the theme has none of the candidate
// names, a style pixmap or a small drawn glyph stands in.
QIcon symbolIcon(const QString &symbolName);

} // namespace corvane
