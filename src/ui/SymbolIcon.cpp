/*
 * Turns a symbol name into a QIcon by falling through four sources: the desktop's icon theme, the
 * drawing from SymbolGlyphs, a standard icon of the widget style, and last a plain square. A drawn
 * icon stores no bitmap: its engine keeps the name and a palette role, and resolves the colour on
 * each request. Pixmaps made that way are shared through QPixmapCache, whose key includes the
 * colour, so a palette change leads to new entries instead of stale ones.
 */
#include "ui/SymbolIcon.h"

#include "ui/SymbolGlyphs.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QStringList>
#include <QStyle>

namespace corvane {
namespace {

// The icon-theme names that stand for each symbol, tried in order.
const QHash<QString, QStringList> &themeNames() {
    // Built on the first call and kept for the life of the program. A name that is not listed
    // gives an empty list from value(), so the theme step is skipped for it.
    static const QHash<QString, QStringList> names{
        {QStringLiteral("dot.radiowaves.left.and.right"),
         {QStringLiteral("network-wireless"), QStringLiteral("network-workgroup")}},
        {QStringLiteral("list.bullet.clipboard"),
         {QStringLiteral("view-list-details"), QStringLiteral("x-office-document")}},
        {QStringLiteral("chart.bar.xaxis"),
         {QStringLiteral("office-chart-bar"), QStringLiteral("utilities-system-monitor")}},
        {QStringLiteral("clock.arrow.circlepath"),
         {QStringLiteral("document-open-recent"), QStringLiteral("appointment-soon")}},
        {QStringLiteral("magnifyingglass"),
         {QStringLiteral("edit-find"), QStringLiteral("system-search")}},
        {QStringLiteral("exclamationmark.triangle"), {QStringLiteral("dialog-warning")}},
        {QStringLiteral("square.and.pencil"), {QStringLiteral("document-edit")}},
        {QStringLiteral("trash"), {QStringLiteral("edit-delete"), QStringLiteral("user-trash")}},
        {QStringLiteral("calendar.badge.exclamationmark"),
         {QStringLiteral("x-office-calendar"), QStringLiteral("appointment-missed")}},
    };
    return names;
}

QColor inkColor(QPalette::ColorRole role, QIcon::Mode mode) {
    // Read afresh on each call so the colour follows the current scheme; without an application
    // object a default palette stands in.
    const QPalette palette = qApp ? QApplication::palette() : QPalette();
    switch (mode) {
    case QIcon::Disabled:
        return palette.color(QPalette::Disabled, role);
    case QIcon::Selected:
        // A selected item sits on the highlight colour, so the role the caller asked for gives way
        // to the text colour meant for that background.
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case QIcon::Normal:
    case QIcon::Active:
        break;
    }
    return palette.color(QPalette::Active, role);
}

// Paints a symbol's drawing at the size asked for, in the palette's colour of the moment, so
// it follows a change between light and dark schemes.
class DrawnSymbolEngine final : public QIconEngine {
public:
    DrawnSymbolEngine(QString symbolName, QPalette::ColorRole ink)
        : m_symbolName(std::move(symbolName))
        , m_ink(ink) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override {
        // The result can be ignored because drawnSymbolIcon creates an engine only for names that
        // have a drawing.
        paintSymbolGlyph(*painter, m_symbolName, rect, inkColor(m_ink, mode));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override {
        if (size.isEmpty())
            return {};
        // The mode affects the drawing only through this colour, so the key holds the colour and
        // not the mode. A 16 × 16 magnifyingglass in opaque black gets the key
        // "corvane-symbol:magnifyingglass:16x16:4278190080".
        const QColor ink = inkColor(m_ink, mode);
        const QString key = QStringLiteral("corvane-symbol:%1:%2x%3:%4")
                                .arg(m_symbolName)
                                .arg(size.width())
                                .arg(size.height())
                                .arg(ink.rgba());
        QPixmap pixmap;
        if (QPixmapCache::find(key, &pixmap))
            return pixmap;
        pixmap = QPixmap(size);
        // A new pixmap has undefined contents, and the glyph covers only part of it.
        pixmap.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is copied into the cache and
            // returned.
            QPainter painter(&pixmap);
            paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        }
        QPixmapCache::insert(key, pixmap);
        return pixmap;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override { return size; }

    // QIcon calls this when it detaches from a shared copy, and the new icon owns the result.
    QIconEngine *clone() const override { return new DrawnSymbolEngine(m_symbolName, m_ink); }
    QString key() const override { return QStringLiteral("corvane-symbol"); }
    QString iconName() override { return m_symbolName; }

private:
    QString m_symbolName;
    // A role and not a colour, so that inkColor can look it up again at each paint.
    QPalette::ColorRole m_ink;
};

// Last resort for a name without a drawing when the style has nothing either: a hollow
// rounded square, drawn in the application's text colour so it shows on light and dark
// palettes.
QIcon hollowSquare() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 3-wide pen is centred on a square from 5 to 27, so the ink spans 3.5 to 28.5 and stays
    // inside the 32 pixels. Unlike the drawn icons, this one keeps the colour it had when it was
    // made.
    painter.setPen(QPen(inkColor(QPalette::WindowText, QIcon::Normal), 3));
    painter.drawRoundedRect(QRectF(5, 5, 22, 22), 5, 5);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon drawnSymbolIcon(const QString &symbolName, QPalette::ColorRole ink) {
    if (!hasSymbolGlyph(symbolName))
        return {};
    // The QIcon takes ownership of the engine.
    return QIcon(new DrawnSymbolEngine(symbolName, ink));
}

QIcon symbolIcon(const QString &symbolName, QPalette::ColorRole ink) {
    for (const QString &themeName : themeNames().value(symbolName)) {
        if (QIcon::hasThemeIcon(themeName)) {
            const QIcon icon = QIcon::fromTheme(themeName);
            if (!icon.isNull())
                return icon;
        }
    }
    if (const QIcon drawn = drawnSymbolIcon(symbolName, ink); !drawn.isNull())
        return drawn;
    // Symbols without a drawing: the reset control's trash takes the style's own.
    if (qApp) {
        // Asking for a style needs an application, hence the check around this. Names other than
        // "trash" share the generic file icon.
        const QStyle::StandardPixmap standard =
            symbolName == QStringLiteral("trash") ? QStyle::SP_TrashIcon : QStyle::SP_FileIcon;
        const QIcon icon = QApplication::style()->standardIcon(standard);
        if (!icon.isNull())
            return icon;
    }
    return hollowSquare();
}

} // namespace corvane
