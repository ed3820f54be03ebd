#pragma once

#include <QIcon>
#include <QPalette>
#include <QString>

namespace corvane {

// The icon for one of the system's symbol names ("chart.bar.xaxis", "magnifyingglass", …).
// The desktop's icon theme decides where it has an icon for the symbol; otherwise the
// program's own drawing of it stands in, so tabs and placeholders look alike on every
// desktop. Never null: a name without a drawing falls back to a style pixmap or a hollow
// square. Drawings are painted in the palette's `ink` colour at whatever size is asked for.
QIcon symbolIcon(const QString &symbolName, QPalette::ColorRole ink = QPalette::WindowText);

// The program's own drawing of the symbol, whatever the theme has; null for a name without
// one.
QIcon drawnSymbolIcon(const QString &symbolName, QPalette::ColorRole ink = QPalette::WindowText);

} // namespace corvane
