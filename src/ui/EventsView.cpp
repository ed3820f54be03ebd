/*
 * Shows the events of a live query, newest first, in a table, or a placeholder while there are
 * none. Store, query, model and table form a chain, and the model's signals decide which of the
 * two pages is up. Printing and copying do not read the table: each starts from a snapshot of the
 * same query.
 */
#include "ui/EventsView.h"

#include "core/EventQuery.h"
#include "ui/EventsTableModel.h"
#include "ui/EventsViewModel.h"
#include "ui/HistoryArrivalBar.h"
#include "ui/PlaceholderView.h"
#include "ui/ReportTable.h"
#include "ui/print/Clipboard.h"
#include "ui/print/Printing.h"
#include "ui/print/TableDocument.h"

#include <QHeaderView>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>
#include <array>

namespace corvane {

namespace {
// The ideal is the width a column starts with, the minimum the floor that keepMinimumWidth()
// restores.
struct ColumnWidth {
    int ideal;
    int minimum;
};
// Serial#, Machine, User, Start, Stop.
constexpr std::array<ColumnWidth, EventsTableModel::ColumnCount> kColumnWidths{{
    {80, 70},
    {200, 120},
    {160, 100},
    {120, 110},
    {120, 110},
}};
} // namespace

// Members initialise in their declaration order, not in the order of this list: the environment
// must come before the format, the query and format before the model, and the stack before its two
// pages.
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
    columns->setStretchLastSection(true);
    int smallestMinimum = kColumnWidths.front().minimum;
    for (int column = 0; column < EventsTableModel::ColumnCount; ++column) {
        columns->resizeSection(column, kColumnWidths[static_cast<std::size_t>(column)].ideal);
        smallestMinimum =
            qMin(smallestMinimum, kColumnWidths[static_cast<std::size_t>(column)].minimum);
    }
    // The header's one minimum must be the smallest of all, 70 from the Serial column, or it would
    // stop that column too early.
    columns->setMinimumSectionSize(smallestMinimum);
    // Connected after the ideal widths are set, so the slot does not run for those first resizes.
    connect(columns, &QHeaderView::sectionResized, this, &EventsView::keepMinimumWidth);

    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_table);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(new HistoryArrivalBar(store, this));
    layout->addWidget(m_stack);

    // Rows arrive as insertions and an emptied store as a reset, so these two signals cover both
    // page changes. The direct call below picks the first page for whatever the model already
    // holds.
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

// Qt's header has one minimum for all sections; each column keeps its own here.
void EventsView::keepMinimumWidth(int column, int, int newSize) {
    if (column < 0 || column >= EventsTableModel::ColumnCount)
        return;
    const int minimum = kColumnWidths[static_cast<std::size_t>(column)].minimum;
    // Resizing emits sectionResized again, but the nested call sees the minimum itself and stops.
    // Machine dragged to 90 goes back to 120, and 120 is not below 120.
    if (newSize < minimum)
        m_table->horizontalHeader()->resizeSection(column, minimum);
}

QString EventsView::copyText() const {
    return events::copyText(events::snapshot(*m_query), *m_format);
}

std::unique_ptr<PrintableDocument> EventsView::printableDocument() const {
    // Each call builds a new document, with the clock read at that moment.
    return makeTableDocument(
        events::printTable(events::snapshot(*m_query), m_environment.clock(), m_format),
        m_environment.calendar);
}

void EventsView::print() {
    printPaginated(events::kPrintTitle, *printableDocument(), this);
}

std::optional<PrintCopyActions> EventsView::printCopyActions() {
    // Both actions capture this view, so they must not run after it is gone; the rows are read
    // when an action is triggered, not here.
    return PrintCopyActions{events::kPrintTitle, [this] { print(); },
                            [this] { copyTextToPasteboard(copyText()); }};
}

} // namespace corvane
