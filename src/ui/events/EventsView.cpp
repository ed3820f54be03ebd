#include "ui/events/EventsView.h"

#include "core/EventQuery.h"
#include "platform/icu/DateFormat.h"
#include "ui/ColumnFit.h"
#include "ui/PlaceholderView.h"
#include "ui/ReportTable.h"
#include "ui/events/EventsTableModel.h"
#include "ui/events/EventsViewModel.h"
#include "ui/events/HistoryArrivalBar.h"
#include "ui/export/ExportCommand.h"
#include "ui/print/TabPrintCopy.h"
#include "ui/print/TableDocument.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QStackedWidget>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

namespace corvane {

namespace {
// Serial#, Machine, User, Start, Stop: ideal, minimum, and the least a text column takes
// (eliding) when the window is narrower than all minimums. Times never give way below their
// minimum, which is raised to their widest text where that is wider.
constexpr std::array<ColumnWidth, EventsTableModel::ColumnCount> kColumnWidths{{
    {80, 70, 40},
    {200, 120, 48},
    {160, 100, 48},
    {120, 110, 110},
    {120, 110, 110},
}};

constexpr bool isTimeColumn(int column) {
    return column == EventsTableModel::Start || column == EventsTableModel::Stop;
}

// Two whole days from 27 December 2002, 00:00 UTC, a minute later each hour: every hour and
// day period of the locale in any zone, with two-digit months and days.
constexpr Instant kSampleTimesStart = 1040947200;
constexpr int kSampleTimes = 48;
constexpr Instant kSampleTimesStep = 3660;
} // namespace

EventsView::EventsView(const ModelContainer &store, ViewEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_environment(std::move(environment))
    , m_format(eventTimestampFormatFor(m_environment.calendar))
    , m_query(new EventQuery(store, EventQuery::Order::Descending, this))
    , m_model(new EventsTableModel(*m_query, m_format, this))
    , m_stack(new QStackedWidget(this))
    , m_placeholder(new PlaceholderView(events::emptyPlaceholder(), m_stack))
    , m_table(new QTableView(m_stack)) {
    m_table->setModel(m_model);
    setUpReportTable(*m_table);

    QHeaderView *columns = m_table->horizontalHeader();
    columns->setSectionsClickable(false);
    columns->setSortIndicatorShown(false);
    columns->setSectionResizeMode(QHeaderView::Interactive);
    columns->setHighlightSections(false);
    // The times keep their width; the room to the right of Stop stays empty.
    columns->setStretchLastSection(false);
    int smallestLeast = kColumnWidths.front().least;
    for (const ColumnWidth &width : kColumnWidths)
        smallestLeast = std::min(smallestLeast, width.least);
    columns->setMinimumSectionSize(smallestLeast);
    connect(columns, &QHeaderView::sectionResized, this, &EventsView::keepMinimumWidth);
    // The columns are fitted to the table's width whenever it changes: with the window, and
    // when the vertical scroll bar comes or goes.
    m_table->viewport()->installEventFilter(this);
    fitColumns();

    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_table);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new HistoryArrivalBar(store, this));
    layout->addWidget(m_stack);

    connect(m_model, &QAbstractItemModel::rowsInserted, this, &EventsView::showTableOrPlaceholder);
    connect(m_model, &QAbstractItemModel::modelReset, this, &EventsView::showTableOrPlaceholder);
    showTableOrPlaceholder();
}

EventsView::~EventsView() = default;

bool EventsView::showsPlaceholder() const {
    return m_stack->currentWidget() == m_placeholder;
}

void EventsView::showTableOrPlaceholder() {
    QWidget *wanted = m_model->rowCount() == 0 ? static_cast<QWidget *>(m_placeholder) : m_table;
    if (m_stack->currentWidget() != wanted)
        m_stack->setCurrentWidget(wanted);
}

bool EventsView::eventFilter(QObject *watched, QEvent *event) {
    // Only a change of width: a column the user widens brings a horizontal scroll bar, which
    // makes the viewport lower, and must not be fitted back at once.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize) {
        const auto *resize = static_cast<QResizeEvent *>(event);
        if (resize->size().width() != resize->oldSize().width())
            fitColumns();
    }
    return QWidget::eventFilter(watched, event);
}

void EventsView::changeEvent(QEvent *event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange)
        fitColumns();
}

int EventsView::widestTimeCell() const {
    const QFontMetrics metrics(m_model->timestampFont());
    int widest = metrics.horizontalAdvance(events::kOpenStop);
    for (int i = 0; i < kSampleTimes; ++i) {
        const QString text = m_format->format(kSampleTimesStart + i * kSampleTimesStep);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    // The item view's text margin on either side, as the style lays a cell out.
    const int margin =
        m_table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_table) + 1;
    return widest + 2 * margin;
}

ColumnWidth EventsView::columnWidth(int column) const {
    ColumnWidth width = kColumnWidths[static_cast<std::size_t>(column)];
    if (isTimeColumn(column)) {
        width.ideal = std::max(width.ideal, m_timeCellWidth);
        width.minimum = std::max(width.minimum, m_timeCellWidth);
        width.least = width.minimum;
    }
    return width;
}

void EventsView::fitColumns() {
    m_timeCellWidth = widestTimeCell();
    std::array<ColumnWidth, EventsTableModel::ColumnCount> widths;
    for (int column = 0; column < EventsTableModel::ColumnCount; ++column)
        widths[static_cast<std::size_t>(column)] = columnWidth(column);
    const std::vector<int> fitted = fitColumnWidths(widths, m_table->viewport()->width());
    const QScopedValueRollback fitting(m_fittingColumns, true);
    QHeaderView *columns = m_table->horizontalHeader();
    for (int column = 0; column < EventsTableModel::ColumnCount; ++column)
        columns->resizeSection(column, fitted[static_cast<std::size_t>(column)]);
}

// Qt's header has one minimum for all sections; each column keeps its own when the user
// resizes it. Fitting the table to a narrow window may go below it.
void EventsView::keepMinimumWidth(int column, int, int newSize) {
    if (m_fittingColumns || column < 0 || column >= EventsTableModel::ColumnCount)
        return;
    const int minimum = columnWidth(column).minimum;
    if (newSize < minimum)
        m_table->horizontalHeader()->resizeSection(column, minimum);
}

QString EventsView::copyText() const {
    return events::copyText(events::snapshot(*m_query), *m_format);
}

std::unique_ptr<PrintableDocument> EventsView::printableDocument() const {
    return makeTableDocument(
        events::printTable(events::snapshot(*m_query), m_environment.clock(), m_format),
        m_environment.calendar);
}

void EventsView::exportTable() {
    corvane::exportTab(
        *this, events::kExportFileName,
        [this] { return events::exportTable(events::snapshot(*m_query)); }, m_environment.calendar);
}

void EventsView::print() {
    printTab(*this, events::kPrintTitle, *printableDocument(), m_environment.calendar);
}

std::optional<PrintCopyActions> EventsView::printCopyActions() {
    return tabPrintCopyActions(*this, events::kPrintTitle);
}

} // namespace corvane
