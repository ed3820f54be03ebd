/*
 * Shows usage charts for the stored events, with a range picker above and a reset bar below.
 * Signals from the event query and changes of the picker both end in refresh(), which shows either
 * the placeholder or a newly computed chart set. Query signals are gathered into one queued
 * refresh, and the accessors run a pending one first, so callers see the current state. Printing
 * and copying compute their own chart set from the store and do not depend on what is on screen.
 */
#include "ui/UsageView.h"

#include "core/EventQuery.h"
#include "core/ModelContainer.h"
#include "ui/Divider.h"
#include "ui/PlaceholderView.h"
#include "ui/ResetBar.h"
#include "ui/UsageChartArea.h"
#include "ui/UsageCharts.h"
#include "ui/UsageChartsDocument.h"
#include "ui/print/Clipboard.h"
#include "ui/print/Printing.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kToolbarHorizontalPadding = 12;
constexpr int kToolbarVerticalPadding = 8;
constexpr int kPickerLabelSpacing = 6;
} // namespace

// The environment is moved into its member, so the chart area takes its calendar from
// m_environment and not from the emptied parameter.
UsageView::UsageView(LicenseBrowser &browser, const ModelContainer &store,
                     ViewEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_environment(std::move(environment))
    , m_query(new EventQuery(store, EventQuery::Order::Ascending, this))
    , m_picker(new QComboBox(this))
    , m_stack(new QStackedWidget(this))
    , m_placeholder(new PlaceholderView(
          {QStringLiteral("No usage data yet"), QStringLiteral("chart.bar.xaxis"),
           QStringLiteral(
               "Charts will appear here once Corvane copies are observed on the network.")},
          m_stack))
    , m_chartArea(new UsageChartArea(m_environment.calendar, m_stack)) {
    // The toolbar row: the "Range" picker at its natural width, space after it.
    auto *toolbar = new QWidget(this);
    auto *row = new QHBoxLayout(toolbar);
    row->setContentsMargins(kToolbarHorizontalPadding, kToolbarVerticalPadding,
                            kToolbarHorizontalPadding, kToolbarVerticalPadding);
    row->setSpacing(kPickerLabelSpacing);
    auto *label = new QLabel(QStringLiteral("Range"), toolbar);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(m_picker);
    m_picker->setAccessibleName(QStringLiteral("Range"));
    m_picker->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (const UsageTimeUnit unit : allUsageTimeUnits)
        m_picker->addItem(rawValue(unit), static_cast<int>(unit));
    // The enum value serves as the item's index here and in setTimeUnit, so the order of
    // allUsageTimeUnits has to match the enum's values. The signal is connected further down, so
    // filling the picker does not call setTimeUnit.
    m_picker->setCurrentIndex(static_cast<int>(m_unit));
    row->addWidget(label);
    row->addWidget(m_picker);
    row->addStretch(1);

    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_chartArea);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(makeDivider(this));
    layout->addWidget(m_stack, 1);
    layout->addWidget(makeDivider(this));
    layout->addWidget(makeResetBar(browser, this));

    // The index is -1 when the combo box has no current item, so it is checked before it is used
    // to look up a unit.
    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(allUsageTimeUnits.size()))
            setTimeUnit(allUsageTimeUnits[static_cast<std::size_t>(index)]);
    });
    // A handling of the network can insert and stop several events in a row; the charts are
    // computed once for all of them, when control returns to the event loop.
    connect(m_query, &EventQuery::rowInserted, this, &UsageView::scheduleRefresh);
    connect(m_query, &EventQuery::rowsInserted, this, &UsageView::scheduleRefresh);
    connect(m_query, &EventQuery::rowChanged, this, &UsageView::scheduleRefresh);
    connect(m_query, &EventQuery::reset, this, &UsageView::scheduleRefresh);
    // Called directly, so the right page is set before the constructor returns.
    refresh();
}

UsageView::~UsageView() = default;

void UsageView::setTimeUnit(UsageTimeUnit unit) {
    if (unit == m_unit)
        return;
    // Stored before the picker is moved: setCurrentIndex emits currentIndexChanged, which calls
    // this method again, and that inner call then returns at the comparison above.
    m_unit = unit;
    m_picker->setCurrentIndex(static_cast<int>(unit));
    // A new unit is a new domain and width: the charts open again at the newest time.
    m_shownCharts = false;
    refresh();
}

// If five rows arrive in one go, the first call sets the flag and posts a refresh, and the other
// four return at once.
void UsageView::scheduleRefresh() {
    if (m_refreshPending)
        return;
    m_refreshPending = true;
    // With this as the context object, the queued call is dropped if the view is destroyed before
    // it runs.
    QMetaObject::invokeMethod(
        this, [this] { refresh(); }, Qt::QueuedConnection);
}

void UsageView::refresh() {
    // Cleared first, so that a change arriving from here on posts a new refresh.
    m_refreshPending = false;
    if (m_query->size() == 0) {
        m_chartArea->setCharts(nullptr, UsageChartArea::Anchor::rightEnd);
        m_stack->setCurrentWidget(m_placeholder);
        // Once the store has been emptied, the next data counts as a first showing and opens at
        // the newest time.
        m_shownCharts = false;
        return;
    }
    // Only the first showing jumps to the right end. Later refreshes keep the scroll position, so
    // a new event does not move the charts under the reader.
    m_chartArea->setCharts(currentCharts(), m_shownCharts ? UsageChartArea::Anchor::keepPosition
                                                          : UsageChartArea::Anchor::rightEnd);
    m_stack->setCurrentWidget(m_chartArea);
    m_shownCharts = true;
}

// Builds a new set on each call from the events, the chosen unit and the clock's present time. It
// is shared as const, so a holder cannot alter it.
std::shared_ptr<const UsageChartSet> UsageView::currentCharts() const {
    // The query is ascending, so its rows are the store's events in order.
    return std::make_shared<const UsageChartSet>(
        usage::chartSet(m_store.events(), m_unit, m_environment.clock()));
}

// Runs a waiting refresh at once, so that a caller does not get charts from before the latest
// change. The cast is needed because refresh() changes the view; the call still in the queue later
// just computes again.
UsageChartArea *UsageView::chartArea() const {
    if (m_refreshPending)
        const_cast<UsageView *>(this)->refresh();
    return m_chartArea;
}

bool UsageView::showsPlaceholder() const {
    if (m_refreshPending)
        const_cast<UsageView *>(this)->refresh();
    return m_stack->currentWidget() == m_placeholder;
}

void UsageView::print() {
    const auto document =
        makeUsagePrintDocument(currentCharts(), m_environment.clock(), m_environment.calendar);
    printPaginated(usage::kPrintTitle, *document, this, m_environment.calendar.locale());
}

void UsageView::copy() {
    const auto document = makeUsageCopyDocument(currentCharts(), m_environment.calendar);
    const QImage image = renderImage(*document, usage::kCopyWidth);
    // A failed rendering leaves the clipboard as it was.
    if (image.isNull())
        return;
    copyImageToPasteboard(image);
}

std::optional<PrintCopyActions> UsageView::printCopyActions() {
    // Both actions capture this, so they must not be called after the view is gone.
    return PrintCopyActions{usage::kPrintTitle, [this] { print(); }, [this] { copy(); }};
}

} // namespace corvane
