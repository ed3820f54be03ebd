#include "ui/SymbolIcon.h"

#include <QApplication>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QStringList>
#include <QStyle>

namespace corvane {
namespace {

struct SymbolMapping {
    QStringList themeNames; // tried in order
    QStyle::StandardPixmap standardPixmap;
};

const QHash<QString, SymbolMapping> &symbolMappings() {
    static const QHash<QString, SymbolMapping> mappings{
        {QStringLiteral("dot.radiowaves.left.and.right"),
         {{QStringLiteral("network-wireless"), QStringLiteral("network-workgroup")},
          QStyle::SP_DriveNetIcon}},
        {QStringLiteral("list.bullet.clipboard"),
         {{QStringLiteral("view-list-details"), QStringLiteral("x-office-document")},
          QStyle::SP_FileDialogDetailedView}},
        {QStringLiteral("chart.bar.xaxis"),
         {{QStringLiteral("office-chart-bar"), QStringLiteral("utilities-system-monitor")},
          QStyle::SP_FileDialogInfoView}},
        {QStringLiteral("clock.arrow.circlepath"),
         {{QStringLiteral("document-open-recent"), QStringLiteral("appointment-soon")},
          QStyle::SP_BrowserReload}},
        {QStringLiteral("magnifyingglass"),
         {{QStringLiteral("edit-find"), QStringLiteral("system-search")},
          QStyle::SP_FileDialogContentsView}},
        {QStringLiteral("exclamationmark.triangle"),
         {{QStringLiteral("dialog-warning")}, QStyle::SP_MessageBoxWarning}},
        {QStringLiteral("trash"),
         {{QStringLiteral("edit-delete"), QStringLiteral("user-trash")}, QStyle::SP_TrashIcon}},
        {QStringLiteral("calendar.badge.exclamationmark"),
         {{QStringLiteral("x-office-calendar"), QStringLiteral("appointment-missed")},
          QStyle::SP_MessageBoxWarning}},
    };
    return mappings;
}

// Last resort when neither the theme nor the style has anything: a hollow rounded square,
// drawn in the application's text colour so it shows on light and dark palettes.
QIcon drawnIcon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink =
        qApp ? QApplication::palette().color(QPalette::WindowText) : QColor(Qt::darkGray);
    painter.setPen(QPen(ink, 3));
    painter.drawRoundedRect(QRectF(5, 5, 22, 22), 5, 5);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

QIcon symbolIcon(const QString &symbolName) {
    const auto &mappings = symbolMappings();
    const auto found = mappings.constFind(symbolName);
    if (found != mappings.constEnd()) {
        for (const QString &themeName : found->themeNames) {
            if (QIcon::hasThemeIcon(themeName)) {
                const QIcon icon = QIcon::fromTheme(themeName);
                if (!icon.isNull())
                    return icon;
            }
        }
    }
    if (qApp) {
        const QStyle::StandardPixmap standard =
            found != mappings.constEnd() ? found->standardPixmap : QStyle::SP_FileIcon;
        const QIcon icon = QApplication::style()->standardIcon(standard);
        if (!icon.isNull())
            return icon;
    }
    return drawnIcon();
}

} // namespace corvane
