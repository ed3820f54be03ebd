// The tab and placeholder icons without an icon theme: the program's own drawings, all the
// same size; and a theme that has an icon for a symbol still decides it.

#include "tabs_test_support.h"

#include "app/MainWindow.h"
#include "ui/PlaceholderView.h"
#include "ui/SymbolIcon.h"
#include "ui/current/CurrentView.h"
#include "ui/current/CurrentViewModel.h"
#include "ui/events/EventsView.h"
#include "ui/events/EventsViewModel.h"
#include "ui/history/HistoryView.h"
#include "ui/history/HistoryViewModel.h"
#include "ui/usage/UsageView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QTabWidget>
#include <QTest>
#include <vector>

using namespace corvane;
using Kind = BrowserState::Kind;

namespace {

QString u8(const char *text) {
    return QString::fromUtf8(text);
}

// The order is that of the window's tabs, Current, Events, Usage and History, because the tab
// index picks the symbol.
const QStringList kTabSymbols{u8("dot.radiowaves.left.and.right"), u8("list.bullet.clipboard"),
                              u8("chart.bar.xaxis"), u8("clock.arrow.circlepath")};

// The size is in device-independent pixels: 48 at a ratio of 2 gives an image 96 pixels wide.
// Converting to one format matters because QImage treats images of different formats as unequal.
QImage imageOf(const QIcon &icon, int size, qreal dpr = 1) {
    return icon.pixmap(QSize(size, size), dpr).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Some pixels drawn, some left clear: a drawing, not a filled or empty square.
bool isALineDrawing(const QImage &image) {
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            drawn += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
    }
    // At 16 pixels a drawing must cover more than 16 and fewer than 192 of the 256 pixels; at 32,
    // more than 32 and fewer than 768 of 1024.
    return drawn > image.width() && drawn < image.width() * image.height() * 3 / 4;
}

// A placeholder's icon as shown, against the program's own drawing of its symbol.
void verifyShippedPlaceholderIcon(const PlaceholderView &panel) {
    const QString symbol = panel.placeholder().symbolName;
    const QPixmap shown = panel.iconPixmap();
    QVERIFY2(!shown.isNull(), qPrintable(symbol));
    // The device-independent size is compared, so a pixmap of 96 pixels on a screen with a ratio
    // of 2 still counts as 48.
    QCOMPARE(shown.deviceIndependentSize(), QSizeF(48, 48));
    // The palette role has to be the one the panel draws with, because the comparison below is
    // pixel by pixel and includes the colour.
    const QIcon drawn = drawnSymbolIcon(symbol, QPalette::PlaceholderText);
    QVERIFY2(!drawn.isNull(), qPrintable(symbol));
    QVERIFY2(shown.toImage().convertToFormat(QImage::Format_ARGB32) ==
                 imageOf(drawn, 48, shown.devicePixelRatio()),
             qPrintable(symbol));
}

} // namespace

class SymbolIconsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs slots named init and cleanup around each test function. The icon theme is
    // global to the process, so each test starts without one and puts the old settings back.
    void init();
    void cleanup();
    void theTabsShowTheProgramsOwnDrawings();
    void everyPlaceholderShowsItsDrawingAtOneSize();
    void aThemeWithTheIconStillDecides();

private:
    QString m_theme;
    QStringList m_searchPaths;
};

// No icon theme anywhere: no search path, and a theme name that names nothing.
void SymbolIconsTest::init() {
    m_theme = QIcon::themeName();
    m_searchPaths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(u8("no-such-theme"));
}

// This also runs after a failed test, so a check that leaves a test early cannot pass its theme on
// to the next.
void SymbolIconsTest::cleanup() {
    QIcon::setThemeSearchPaths(m_searchPaths);
    QIcon::setThemeName(m_theme);
}

void SymbolIconsTest::theTabsShowTheProgramsOwnDrawings() {
    TabsHarness harness;
    MainWindow window(*harness.browser, *harness.store, harness.environment());
    // The equal count keeps kTabSymbols.at(tab) in range in the loop below.
    QCOMPARE(window.tabs()->count(), kTabSymbols.size());

    // The style's information icon is a picture that a tab must not show. It is not null, so a
    // null check alone would let it pass.
    const QImage styleInfo =
        imageOf(QApplication::style()->standardIcon(QStyle::SP_FileDialogInfoView), 16);
    std::vector<QImage> seen;
    for (int tab = 0; tab < window.tabs()->count(); ++tab) {
        const QString &symbol = kTabSymbols.at(tab);
        const QIcon icon = window.tabs()->tabIcon(tab);
        QVERIFY2(!icon.isNull(), qPrintable(symbol));
        for (const int size : {16, 32}) {
            const QImage image = imageOf(icon, size);
            QCOMPARE(image.size(), QSize(size, size));
            QVERIFY2(image == imageOf(drawnSymbolIcon(symbol), size), qPrintable(symbol));
            QVERIFY2(isALineDrawing(image), qPrintable(symbol));
        }
        const QImage small = imageOf(icon, 16);
        QVERIFY2(small != styleInfo, qPrintable(symbol));
        // Each small image is compared with those of the tabs before it. With four tabs that makes
        // 1 + 2 + 3 = 6 comparisons, which covers each pair once.
        for (const QImage &other : seen)
            QVERIFY2(small != other, qPrintable(symbol));
        seen.push_back(small);
    }
}

void SymbolIconsTest::everyPlaceholderShowsItsDrawingAtOneSize() {
    TabsHarness harness;
    CurrentView current(*harness.browser, harness.environment());
    EventsView events(*harness.store, harness.environment());
    UsageView usage(*harness.browser, *harness.store, harness.environment());
    HistoryView history(*harness.browser, *harness.store, harness.environment());
    // The list type is written out because the four views have different classes and a bare braced
    // list could not find a common one.
    for (QWidget *tab : std::initializer_list<QWidget *>{&current, &events, &usage, &history}) {
        tab->resize(520, 380);
        tab->show();
    }
    QCoreApplication::processEvents();

    // The empty tabs as they are shown.
    QCOMPARE(current.placeholderView()->placeholder().symbolName, u8("magnifyingglass"));
    QCOMPARE(usage.placeholderView()->placeholder().symbolName, u8("chart.bar.xaxis"));
    QCOMPARE(history.placeholderView()->placeholder().symbolName, u8("clock.arrow.circlepath"));
    for (const PlaceholderView *panel : {current.placeholderView(), events.placeholderView(),
                                         usage.placeholderView(), history.placeholderView()}) {
        verifyShippedPlaceholderIcon(*panel);
        // A failed check in the helper returns from the helper alone, so the test has to ask and
        // leave by itself.
        if (QTest::currentTestFailed())
            return;
    }
    harness.browser->startBrowsing();
    // A failed browser swaps the Current tab's panel from the search symbol to the warning symbol,
    // so the icon is checked again after the change.
    harness.deliverState(Kind::Failed, u8("avahi-daemon is not running"));
    QCOMPARE(current.placeholderView()->placeholder().symbolName, u8("exclamationmark.triangle"));
    verifyShippedPlaceholderIcon(*current.placeholderView());

    // Every other panel the tabs can show.
    for (const Placeholder &placeholder :
         {history::selectSerialPlaceholder(), history::noSessionsInRangePlaceholder()}) {
        PlaceholderView panel(placeholder);
        verifyShippedPlaceholderIcon(panel);
        if (QTest::currentTestFailed())
            return;
    }
}

void SymbolIconsTest::aThemeWithTheIconStillDecides() {
    // A theme with one icon: a red square named for the charts.
    TempDir dir;
    const QString theme = dir.path(u8("test-theme"));
    QVERIFY(QDir().mkpath(theme + u8("/16x16/actions")));
    {
        // The inner block closes the file at its end, so the index is written out before the theme
        // is selected.
        QFile index(theme + u8("/index.theme"));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // The Directories entry and the section name must both match the folder made above, or Qt
        // will not look for icons there.
        index.write("[Icon Theme]\nName=Test\nDirectories=16x16/actions\n\n"
                    "[16x16/actions]\nSize=16\nType=Fixed\n");
    }
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(theme + u8("/16x16/actions/office-chart-bar.png")));
    // The search path is the folder that contains the theme, and the theme name is its subfolder.
    // Both replace what init() set, and cleanup() restores the earlier values.
    QIcon::setThemeSearchPaths({dir.root()});
    QIcon::setThemeName(u8("test-theme"));

    const QIcon charts = symbolIcon(u8("chart.bar.xaxis"));
    QCOMPARE(charts.name(), u8("office-chart-bar"));
    // Pixel (8, 8) lies in the middle of the 16 by 16 square. Pure red there means that the
    // theme's picture is used and not the program's drawing.
    QCOMPARE(imageOf(charts, 16).pixel(8, 8), QColor(Qt::red).rgba());
    // Symbols the theme has nothing for keep the program's drawings.
    const QIcon search = symbolIcon(u8("magnifyingglass"));
    QCOMPARE(imageOf(search, 16), imageOf(drawnSymbolIcon(u8("magnifyingglass")), 16));
}

QTEST_MAIN(SymbolIconsTest)
#include "symbol_icons_test.moc"
