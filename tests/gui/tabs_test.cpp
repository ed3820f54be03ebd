// The Current and Events tabs and the first History and Usage tabs, offscreen.

#include "tabs_test_support.h"

#include "core/EventQuery.h"
#include "ui/PlaceholderView.h"
#include "ui/ResetDatabaseButton.h"
#include "ui/StatusDot.h"
#include "ui/SymbolIcon.h"
#include "ui/current/CurrentView.h"
#include "ui/current/LicenseListModel.h"
#include "ui/events/EventsTableModel.h"
#include "ui/events/EventsView.h"
#include "ui/history/HistoryView.h"
#include "ui/usage/UsageView.h"

#include "ui/print/Printing.h"

#include <QAbstractItemDelegate>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPrinter>
#include <QTableView>
#include <QTest>
#include <algorithm>

using namespace corvane;
using Kind = BrowserState::Kind;

namespace {

QString u8(const char *text) {
    return QString::fromUtf8(text);
}

// Looks rich, and must be shown with every angle bracket.
const QString kRichLooking = u8("<b>7</b> (<i>x</i> on y)");
// This is what would be left of kRichLooking if its tags were taken as markup. Showing both names
// side by side makes such a rendering visible as two equal widths.
const QString kRichRendered = u8("7 (x on y)");

// The width a delegate wants for a row when it may take all it likes: the text's natural
// width, which is larger for the raw text than for what a rich-text renderer would make of it.
int naturalWidth(const QAbstractItemView &view, const QModelIndex &index) {
    // The option is filled in by hand as the view would do it. The very wide rectangle keeps the
    // text from wrapping, so the width returned is that of a single line.
    QStyleOptionViewItem option;
    option.initFrom(view.viewport());
    option.font = view.font();
    option.rect = QRect(0, 0, 10000, 100);
    option.features = QStyleOptionViewItem::HasDisplay;
    return view.itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// A label that is not plain text adds a marker before its own text. One list therefore answers two
// questions: whether a text is shown character for character, and whether any label could
// interpret markup. Empty labels are left out.
QStringList placeholderLabelTexts(const PlaceholderView &view) {
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        if (!label->text().isEmpty()) {
            if (label->textFormat() != Qt::PlainText)
                texts << u8("(not plain text)");
            texts << label->text();
        }
    }
    return texts;
}

// Every text of the panel is shown whole: each label is as tall as its text needs at its
// width, and as wide as its longest word.
void verifyPlaceholderFullyShown(const PlaceholderView &view) {
    for (const QLabel *label : view.findChildren<QLabel *>()) {
        if (label->text().isEmpty())
            continue;
        // A failed check here ends this helper but not the calling test. The test is still marked
        // as failed.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(label->text()));
        for (const QString &word : label->text().split(u' '))
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(word),
                     qPrintable(word));
    }
}

} // namespace

// The tests build single views on a TabsHarness, change the browser or the store through it, and
// then read the view's widgets, models and copied text. Each test has its own harness, so the
// order of the tests does not matter.
class TabsTest final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void currentStartsWithTheNoCopiesPlaceholderAndNotMonitoring();
    void currentFollowsBrowsingAndTheListedCopies();
    void currentShowsABrowserErrorVerbatimButStillCountsAndCopiesTheCopies();
    void currentListShowsARichLookingNameAsPlainText();
    void currentCopyReadsTheBrowserWhenItRuns();
    void eventsShowAPlaceholderUntilTheFirstEventAndAfterAReset();
    void eventsTableIsFixedHeightUnsortedAndUnselectable();
    void eventsColumnsKeepTheirWidthsAndMinimums();
    void eventsTableShowsARichLookingNameAsPlainText();
    void eventsCopyIsTheLogNewestFirst();
    void historyAndUsageShowTheirEmptyStateAndAResetControl();
    void currentAndEventsPrintTheirTablesAsTheyAreWhenPrinting();
    void symbolIconsAreNeverNullEvenWithoutAnIconTheme();
};

// Browsing is never started here, so this is the state before a first result: a grey dot, a count
// of zero and the panel in place of the list.
void TabsTest::currentStartsWithTheNoCopiesPlaceholderAndNotMonitoring() {
    TabsHarness harness;
    CurrentView view(*harness.browser, harness.environment());
    view.resize(520, 380);
    view.show();

    QCOMPARE(view.statusLabel()->text(), u8("Not monitoring"));
    QCOMPARE(view.statusLabel()->textFormat(), Qt::PlainText);
    QVERIFY(!view.statusDot()->isActive());
    // The grey is read from the view's own palette, so the check holds under any colour scheme.
    QCOMPARE(view.statusDot()->color(), view.palette().color(QPalette::PlaceholderText));
    QCOMPARE(view.countLabel()->text(), u8("0 copies"));
    QVERIFY(view.showsPlaceholder());
    QCOMPARE(view.placeholderView()->placeholder().title, u8("No Corvane copies detected"));
    QCOMPARE(view.placeholderView()->placeholder().symbolName, u8("magnifyingglass"));
    // Layout is finished in the event loop. Before it has run, the labels may not have their final
    // sizes and the check below would measure the wrong ones.
    QCoreApplication::processEvents();
    verifyPlaceholderFullyShown(*view.placeholderView());
    // The narrower width makes the text wrap onto more lines, which shows that the labels grow in
    // height with it. The layout has to run again before the second check.
    view.resize(300, 380);
    QCoreApplication::processEvents();
    verifyPlaceholderFullyShown(*view.placeholderView());
    const auto actions = view.printCopyActions();
    QVERIFY(actions);
    QCOMPARE(actions->title, u8("Current Corvane Copies"));
    // The title comes with two callables, and an empty one would be false here. The tests for
    // copying call the second.
    QVERIFY(actions->print);
    QVERIFY(actions->copy);
}

void TabsTest::currentFollowsBrowsingAndTheListedCopies() {
    TabsHarness harness;
    CurrentView view(*harness.browser, harness.environment());
    view.show();

    harness.browser->startBrowsing();
    harness.deliverState(Kind::Ready);
    QCOMPARE(view.statusLabel()->text(), u8("Monitoring _corvane._tcp"));
    QVERIFY(view.statusDot()->isActive());
    QVERIFY(view.statusDot()->color() != view.palette().color(QPalette::PlaceholderText));

    // The serial is the part of the name before the bracket, so this name gives the line "Serial
    // 123". The count label uses the singular for one copy.
    harness.deliver({u8("123 (ann on Studio)")});
    QCOMPARE(view.countLabel()->text(), u8("1 copy"));
    QVERIFY(!view.showsPlaceholder());
    QCOMPARE(view.model()->rowCount(), 1);
    const QModelIndex row = view.model()->index(0);
    QCOMPARE(row.data().toString(), u8("123 (ann on Studio)"));
    QCOMPARE(row.data(LicenseListModel::SerialLineRole).toString(), u8("Serial 123"));
    // The time of day it was first seen, in the pinned locale and zone.
    QCOMPARE(row.data(LicenseListModel::FirstSeenTimeRole).toString(), u8("2:05\u202fPM"));

    // A delivery is the whole list and not an addition, so the first copy is named again. Leaving
    // it out would mean that it had gone.
    harness.deliver({u8("123 (ann on Studio)"), u8("9 (bob on Lab)")});
    QCOMPARE(view.countLabel()->text(), u8("2 copies"));
    QCOMPARE(view.model()->rowCount(), 2);
    // Serial 9 comes before 123 although it arrived later. Sorted as text, "123" would come first.
    QCOMPARE(view.model()->index(0).data(LicenseListModel::IdRole).toString(),
             u8("9 (bob on Lab)"));
    QCOMPARE(view.list()->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(!(view.model()->flags(view.model()->index(0)) & Qt::ItemIsSelectable));

    // Stopping leaves the list as the browser publishes it and greys the dot.
    harness.deliverState(Kind::Waiting, u8("no network"));
    QCOMPARE(view.statusLabel()->text(), u8("Not monitoring"));
    QVERIFY(!view.statusDot()->isActive());
    QCOMPARE(view.model()->rowCount(), 2);

    // The empty list arrives while the browser is still waiting, and the view follows it all the
    // same: the count falls to zero and the panel returns.
    harness.deliver({});
    QCOMPARE(view.countLabel()->text(), u8("0 copies"));
    QVERIFY(view.showsPlaceholder());
}

void TabsTest::currentShowsABrowserErrorVerbatimButStillCountsAndCopiesTheCopies() {
    TabsHarness harness;
    CurrentView view(*harness.browser, harness.environment());
    view.show();
    harness.browser->startBrowsing();
    harness.deliver({u8("1 (ann on Studio)"), u8("2 (bob on Lab)")});
    QVERIFY(!view.showsPlaceholder());

    // The message holds tags and a %1. A label that read markup would drop the tags, and a further
    // arg() call on the finished text would replace the %1, so both must come through unchanged.
    const QString error = u8("<b>avahi-daemon</b> is not running %1");
    harness.deliverState(Kind::Failed, error);

    QVERIFY(view.showsPlaceholder());
    QCOMPARE(view.placeholderView()->placeholder().title, u8("Browser error"));
    QCOMPARE(view.placeholderView()->placeholder().symbolName, u8("exclamationmark.triangle"));
    const QStringList shown = placeholderLabelTexts(*view.placeholderView());
    QVERIFY2(shown.contains(error), qPrintable(shown.join(u8(" | "))));
    QVERIFY(!shown.contains(u8("(not plain text)")));
    // The panel covers the list, but the count and the copied text still hold both copies: an
    // error does not clear what the browser has found.
    QCOMPARE(view.countLabel()->text(), u8("2 copies"));
    // The lines are separated by newlines with none after the last, and the fields by tabs. Both
    // copies carry the harness's pinned time, 2:05 PM on March 2, 2025.
    QCOMPARE(view.copyText(), u8("Serial\tName\tFirst Seen\n1\t1 (ann on Studio)\tMar 2, 2025, "
                                 "2:05\u202fPM\n2\t2 (bob on Lab)\tMar 2, 2025, 2:05\u202fPM"));

    // A working browser takes the error away again.
    harness.deliverState(Kind::Ready);
    QVERIFY(!view.showsPlaceholder());
}

void TabsTest::currentListShowsARichLookingNameAsPlainText() {
    TabsHarness harness;
    CurrentView view(*harness.browser, harness.environment());
    view.resize(520, 380);
    view.show();
    harness.browser->startBrowsing();
    harness.deliver({kRichLooking, kRichRendered});
    QCOMPARE(view.model()->rowCount(), 2);

    // The row order of these two names is not part of the test, so the rows are looked up by text.
    // A value of -1 means not found.
    int rich = -1;
    int plain = -1;
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = view.model()->index(row);
        if (index.data().toString() == kRichLooking)
            rich = row;
        if (index.data().toString() == kRichRendered)
            plain = row;
    }
    QVERIFY(rich >= 0 && plain >= 0);
    const int richWidth = naturalWidth(*view.list(), view.model()->index(rich));
    const int plainWidth = naturalWidth(*view.list(), view.model()->index(plain));
    const int tags = view.list()->fontMetrics().horizontalAdvance(u8("<b></b><i></i>"));
    // The raw name has 14 more characters, the four tags, so its row must want about their width
    // more than the other. If the markup were interpreted, both rows would want roughly the same.
    // Two pixels are allowed for rounding.
    QVERIFY2(richWidth >= plainWidth + tags - 2,
             qPrintable(u8("%1 vs %2 + %3").arg(richWidth).arg(plainWidth).arg(tags)));

    // Rows fit the width they are given: no horizontal scrolling, and a long name wraps.
    harness.deliver({kRichLooking + u8(" ") + QString(200, u'w')});
    QCoreApplication::processEvents();
    // The last delivery replaced the list, so the long name is in row 0.
    const QModelIndex longRow = view.model()->index(0);
    const QRect rect = view.list()->visualRect(longRow);
    QVERIFY(rect.width() <= view.list()->viewport()->width());
    // The 200 letters have no space between them, so the row grows past two lines only if the text
    // may also break inside a word.
    QVERIFY(rect.height() > 2 * view.list()->fontMetrics().height());
    // Grabbing the widget paints the rows, so the delegate's drawing code runs as well as its size
    // calculation.
    QVERIFY(!view.list()->grab().isNull());
}

// The actions are fetched before browsing begins and before a copy is known. The copied text can
// be right only if the action reads the browser when it is called, not when it is made.
void TabsTest::currentCopyReadsTheBrowserWhenItRuns() {
    TabsHarness harness;
    CurrentView view(*harness.browser, harness.environment());
    const auto actions = view.printCopyActions();
    QVERIFY(actions);
    harness.browser->startBrowsing();
    // The name has a tab in it, and the copied line is expected to carry it unchanged, next to the
    // tabs that separate the fields.
    harness.deliver({u8("5 (ann\ton Studio)")});

    actions->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             u8("Serial\tName\tFirst Seen\n5\t5 (ann\ton Studio)\tMar 2, 2025, 2:05\u202fPM"));
}

void TabsTest::eventsShowAPlaceholderUntilTheFirstEventAndAfterAReset() {
    TabsHarness harness;
    EventsView view(*harness.store, harness.environment());
    view.show();
    QVERIFY(view.showsPlaceholder());
    QCOMPARE(view.placeholderView()->placeholder().title, u8("No events recorded yet"));
    QCOMPARE(view.placeholderView()->placeholder().symbolName, u8("list.bullet.clipboard"));
    QCOMPARE(view.placeholderView()->placeholder().description,
             u8("Corvane copies appearing on or leaving the network will be logged here."));
    const auto actions = view.printCopyActions();
    QVERIFY(actions);
    QCOMPARE(actions->title, u8("License Events"));

    // The view was built on an empty store and is not rebuilt, so it has to follow the store's
    // changes by itself, here to the table and after deleteAll() back to the panel.
    harness.record(u8("1"), u8("Lab"), u8("bob"), harness.now);
    QVERIFY(!view.showsPlaceholder());
    QCOMPARE(view.table()->model()->rowCount(), 1);

    harness.store->deleteAll();
    QVERIFY(view.showsPlaceholder());
}

void TabsTest::eventsTableIsFixedHeightUnsortedAndUnselectable() {
    TabsHarness harness;
    // Both events are recorded before the view exists, so it has to read what the store already
    // holds. The older one is recorded first, yet the table is expected to begin with the newer
    // serial 2.
    harness.record(u8("1"), u8("Lab"), u8("bob"), harness.now - 60);
    harness.record(u8("2"), u8("Studio"), u8("ann"), harness.now);
    EventsView view(*harness.store, harness.environment());
    view.resize(700, 380);
    view.show();

    QTableView *table = view.table();
    QCOMPARE(table->selectionMode(), QAbstractItemView::NoSelection);
    QVERIFY(!table->isSortingEnabled());
    QVERIFY(table->verticalHeader()->isHidden());
    QCOMPARE(table->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);

    // Clicking a column title leaves the order alone.
    const QStringList before{table->model()->index(0, 0).data().toString(),
                             table->model()->index(1, 0).data().toString()};
    // The starting order is checked first, so the comparison after the clicks has a known order to
    // hold to.
    QCOMPARE(before, (QStringList{u8("2"), u8("1")}));
    QHeaderView *header = table->horizontalHeader();
    // Two clicks are needed: the first might sort into the order already shown and go unnoticed,
    // while the second would reverse it. The position is 5 pixels inside column 3 and allows for
    // scrolling.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(3) + 5, header->height() / 2));
    QCOMPARE(table->model()->index(0, 0).data().toString(), u8("2"));
    QCOMPARE(table->model()->index(1, 0).data().toString(), u8("1"));
}

void TabsTest::eventsColumnsKeepTheirWidthsAndMinimums() {
    TabsHarness harness;
    harness.record(u8("1"), u8("Lab"), u8("bob"), harness.now);
    EventsView view(*harness.store, harness.environment());
    // The first four columns take 80 + 200 + 160 + 120 = 560 pixels, so a view 900 wide leaves the
    // last one well above its minimum of 120.
    view.resize(900, 380);
    view.show();
    QHeaderView *header = view.table()->horizontalHeader();
    QCOMPARE(header->sectionSize(0), 80);
    QCOMPARE(header->sectionSize(1), 200);
    QCOMPARE(header->sectionSize(2), 160);
    QCOMPARE(header->sectionSize(3), 120);
    QVERIFY(header->sectionSize(4) >= 120);

    // The minimums lie below the starting widths and above the 10 asked for, for example 70
    // against 80 in the first column. QHeaderView has one minimum for all its sections, so
    // different ones per column need code of their own, and this loop guards it.
    const int minimums[] = {70, 120, 100, 110};
    for (int column = 0; column < 4; ++column) {
        header->resizeSection(column, 10);
        QCOMPARE(header->sectionSize(column), minimums[column]);
    }
}

void TabsTest::eventsTableShowsARichLookingNameAsPlainText() {
    TabsHarness harness;
    harness.record(u8("1"), kRichLooking, u8("bob"), harness.now - 60);
    harness.record(u8("2"), kRichRendered, u8("bob"), harness.now);
    EventsView view(*harness.store, harness.environment());
    view.resize(700, 380);
    view.show();

    const QAbstractItemModel *model = view.table()->model();
    // The table runs from newest to oldest, so the tagged name, recorded 60 seconds earlier, is in
    // row 1 and the plain one in row 0.
    const QModelIndex rich = model->index(1, EventsTableModel::Machine);
    const QModelIndex plain = model->index(0, EventsTableModel::Machine);
    QCOMPARE(rich.data().toString(), kRichLooking);
    const int tags = view.table()->fontMetrics().horizontalAdvance(u8("<b></b><i></i>"));
    const int richWidth = naturalWidth(*view.table(), rich);
    const int plainWidth = naturalWidth(*view.table(), plain);
    // This is the same measure as for the Current list: the tags must add their own width, less
    // two pixels for rounding. Here it is applied to the Machine column's delegate.
    QVERIFY2(richWidth >= plainWidth + tags - 2,
             qPrintable(u8("%1 vs %2 + %3").arg(richWidth).arg(plainWidth).arg(tags)));
    QVERIFY(!view.table()->grab().isNull());
}

void TabsTest::eventsCopyIsTheLogNewestFirst() {
    TabsHarness harness;
    EventsView view(*harness.store, harness.environment());
    // The action is taken while the store is still empty, so it must read the log when it runs.
    const auto actions = view.printCopyActions();
    QVERIFY(actions);

    // With the time pinned at 2:05 PM, a start 3600 seconds earlier reads 01:05 PM, and the stop
    // 60 seconds earlier reads 02:04 PM.
    const EventPtr first = harness.record(u8("7"), u8("Lab"), u8("bob"), harness.now - 3600);
    harness.store->setStop(first, harness.now - 60);
    // The serial is the same as before but on another machine, so the log must keep two lines and
    // not join them. This event has no stop, so its line ends with an empty field after the last
    // tab.
    harness.record(u8("7"), u8("Studio"), u8("ann"), harness.now);

    actions->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             u8("Serial#\tMachine\tUser\tStart\tStop\n"
                "7\tStudio\tann\t03/02, 02:05\u202fPM\t\n"
                "7\tLab\tbob\t03/02, 01:05\u202fPM\t03/02, 02:04\u202fPM"));
}

void TabsTest::historyAndUsageShowTheirEmptyStateAndAResetControl() {
    TabsHarness harness;
    HistoryView history(*harness.browser, *harness.store, harness.environment());
    UsageView usage(*harness.browser, *harness.store, harness.environment());

    // Title, symbol and description are compared as one value, so a change to any of these texts
    // in the views has to be made here too.
    const Placeholder historyEmpty{
        u8("No history yet"), u8("clock.arrow.circlepath"),
        u8("Sessions will appear here once Corvane copies have been observed on the network.")};
    const Placeholder usageEmpty{
        u8("No usage data yet"), u8("chart.bar.xaxis"),
        u8("Charts will appear here once Corvane copies are observed on the network.")};
    // A view may own more than one panel, so it is enough that one of them matches. Neither view
    // is shown in this test, so the panels are found as children and compared by content.
    const auto shows = [](const QWidget &tab, const Placeholder &expected) {
        const auto panels = tab.findChildren<PlaceholderView *>();
        return std::any_of(panels.begin(), panels.end(), [&](const PlaceholderView *panel) {
            return panel->placeholder() == expected;
        });
    };
    QVERIFY(shows(history, historyEmpty));
    QVERIFY(shows(usage, usageEmpty));

    for (QWidget *tab : {static_cast<QWidget *>(&history), static_cast<QWidget *>(&usage)}) {
        const auto buttons = tab->findChildren<ResetDatabaseButton *>();
        // Exactly one button is required, which also keeps front() valid in the checks below.
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons.front()->text(), u8("Reset Database\u2026"));
        QVERIFY(!buttons.front()->icon().isNull());
    }
}

void TabsTest::currentAndEventsPrintTheirTablesAsTheyAreWhenPrinting() {
    TabsHarness harness;
    CurrentView current(*harness.browser, harness.environment());
    EventsView events(*harness.store, harness.environment());

    // An empty table still gives a document with some height. These heights are the base for the
    // comparison after data has arrived.
    const auto emptyCurrent = current.printableDocument();
    const auto emptyEvents = events.printableDocument();
    QVERIFY(emptyCurrent && emptyEvents);
    const qreal emptyCurrentHeight = emptyCurrent->heightForWidth(kPrintableWidth);
    const qreal emptyEventsHeight = emptyEvents->heightForWidth(kPrintableWidth);
    QVERIFY(emptyCurrentHeight > 0);
    QVERIFY(emptyEventsHeight > 0);

    harness.browser->startBrowsing();
    harness.deliver({u8("1 (ann on Studio)"), u8("2 (bob on Lab)")});
    // The 200 events lie a minute apart going back in time, from now to 199 minutes ago, so the
    // Events document becomes clearly taller than the empty one.
    for (int i = 0; i < 200; ++i)
        harness.record(QString::number(i), u8("Lab"), u8("bob"), harness.now - 60.0 * i);

    // Each document is made when printing starts, from the data of that moment.
    const auto currentDocument = current.printableDocument();
    const auto eventsDocument = events.printableDocument();
    // All heights are taken at the same width. Otherwise a difference could come from line
    // wrapping and not from the added rows.
    QVERIFY(currentDocument->heightForWidth(kPrintableWidth) > emptyCurrentHeight);
    QVERIFY(eventsDocument->heightForWidth(kPrintableWidth) > emptyEventsHeight);
    QVERIFY(!renderImage(*currentDocument, kPrintableWidth).isNull());

    const QString pdf = harness.dir.path(u8("events.pdf"));
    // Writing to a PDF file needs no installed printer, and the harness's temporary folder
    // receives the result.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    QVERIFY(printDocument(printer, u8("License Events"), *eventsDocument));
    QVERIFY(QFileInfo(pdf).size() > 0);
}

void TabsTest::symbolIconsAreNeverNullEvenWithoutAnIconTheme() {
    // The last name is one that no theme or drawing is meant to know, so it covers the fallback
    // for an unknown symbol. Even then an icon must come back.
    const QStringList names{u8("dot.radiowaves.left.and.right"),
                            u8("list.bullet.clipboard"),
                            u8("chart.bar.xaxis"),
                            u8("clock.arrow.circlepath"),
                            u8("magnifyingglass"),
                            u8("exclamationmark.triangle"),
                            u8("trash"),
                            u8("calendar.badge.exclamationmark"),
                            u8("no.such.symbol")};
    // A failed check returns from the lambda and not from the test, so the theme settings are
    // still restored at the end.
    const auto verifyAll = [&] {
        for (const QString &name : names) {
            const QIcon icon = symbolIcon(name);
            QVERIFY2(!icon.isNull(), qPrintable(name));
            // An icon can be non-null and yet have no picture to give at a certain size, so a
            // pixmap is asked for as well.
            QVERIFY2(!icon.pixmap(QSize(16, 16)).isNull(), qPrintable(name));
        }
    };
    verifyAll();

    // The theme name and the search paths are global to the process. They are kept here and put
    // back below, because the other tests in this program would otherwise run without a theme.
    const QString theme = QIcon::themeName();
    const QStringList paths = QIcon::themeSearchPaths();
    QIcon::setThemeSearchPaths({});
    QIcon::setThemeName(u8("no-such-theme"));
    // The same names are checked again with no theme to be found, so the icons now have to come
    // from somewhere else.
    verifyAll();
    QIcon::setThemeSearchPaths(paths);
    QIcon::setThemeName(theme);
}

// The test class has Q_OBJECT and is defined in a source file, so the moc output has to be
// included after it. Without that, its meta-object would be missing when linking.
QTEST_MAIN(TabsTest)
#include "tabs_test.moc"
