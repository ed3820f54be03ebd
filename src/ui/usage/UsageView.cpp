#include "ui/usage/UsageView.h"

#include "core/ModelContainer.h"
#include "ui/CoalescedRefresh.h"
#include "ui/Divider.h"
#include "ui/PlaceholderView.h"
#include "ui/ResetBar.h"
#include "ui/export/ExportCommand.h"
#include "ui/print/Printing.h"
#include "ui/print/TabPrintCopy.h"
#include "ui/usage/LiveUsageCharts.h"
#include "ui/usage/UsageChartArea.h"
#include "ui/usage/UsageCharts.h"
#include "ui/usage/UsageChartsDocument.h"
#include "ui/usage/UsageCopyJob.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kToolbarHorizontalPadding = 12;
constexpr int kToolbarVerticalPadding = 8;
constexpr int kPickerLabelSpacing = 6;
} // namespace

UsageView::UsageView(LicenseBrowser &browser, ModelContainer &store, ViewEnvironment environment,
                     QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_environment(std::move(environment))
    , m_charts(new LiveUsageCharts(store, this))
    , m_picker(new QComboBox(this))
    , m_stack(new QStackedWidget(this))
    , m_placeholder(new PlaceholderView(
          {QStringLiteral("No usage data yet"), QStringLiteral("chart.bar.xaxis"),
           QStringLiteral(
               "Charts will appear here once Corvane copies are observed on the network.")},
          m_stack))
    , m_chartArea(new UsageChartArea(m_environment.calendar, m_stack))
    , m_pendingRefresh(new CoalescedRefresh([this] { refresh(); }, this)) {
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
    m_picker->setCurrentIndex(static_cast<int>(m_unit));
    row->addWidget(label);
    row->addWidget(m_picker);
    row->addStretch(1);

    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_chartArea);
    // F2 sets seats from anywhere in the tab, the range picker too, not only from the charts.
    addAction(m_chartArea->setSeatsAction());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addWidget(makeDivider(this));
    layout->addWidget(m_stack, 1);
    layout->addWidget(makeDivider(this));
    layout->addWidget(makeResetBar(browser, this));

    connect(m_picker, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0 && index < static_cast<int>(allUsageTimeUnits.size()))
            setTimeUnit(allUsageTimeUnits[static_cast<std::size_t>(index)]);
    });
    // A handling of the network, or a delivery of the shared history, can insert and stop many
    // events in a row; the serials they touched are computed once for all of them, when
    // control returns to the event loop.
    connect(m_charts, &LiveUsageCharts::storeChanged, m_pendingRefresh,
            &CoalescedRefresh::schedule);
    connect(m_chartArea, &UsageChartArea::seatsEdited, this, &UsageView::setSeats);
    refresh();
}

void UsageView::setSeats(const QString &serial, std::optional<int> seats) {
    // The store says when they changed, and the chart follows from that like any other change.
    QString error;
    if (m_store.setSeats(serial, seats, m_environment.clock(), &error))
        return;
    auto *box =
        new QMessageBox(QMessageBox::Warning, QStringLiteral("Seats Not Saved"),
                        QStringLiteral("The seats of serial %1 could not be saved.").arg(serial),
                        QMessageBox::Ok, this);
    box->setInformativeText(error);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

UsageView::~UsageView() = default;

void UsageView::setTimeUnit(UsageTimeUnit unit) {
    if (unit == m_unit)
        return;
    m_unit = unit;
    m_picker->setCurrentIndex(static_cast<int>(unit));
    // A new unit is a new domain and width: the charts open again at the newest time.
    m_shownCharts = false;
    refresh();
}

void UsageView::refresh() {
    // Done now, for everything up to now: a refresh asked for is done with it.
    m_pendingRefresh->cancel();
    if (m_store.events().empty()) {
        m_chartArea->setCharts(nullptr, UsageChartArea::Anchor::rightEnd);
        m_stack->setCurrentWidget(m_placeholder);
        m_shownCharts = false;
        return;
    }
    m_chartArea->setCharts(m_charts->charts(m_unit, m_environment.clock()),
                           m_shownCharts ? UsageChartArea::Anchor::keepPosition
                                         : UsageChartArea::Anchor::rightEnd);
    m_stack->setCurrentWidget(m_chartArea);
    m_shownCharts = true;
}

std::shared_ptr<const UsageChartSet> UsageView::currentCharts() {
    return m_charts->charts(m_unit, m_environment.clock());
}

void UsageView::bringUpToDate() {
    m_pendingRefresh->flush();
}

UsageChartArea *UsageView::chartArea() {
    bringUpToDate();
    return m_chartArea;
}

bool UsageView::showsPlaceholder() {
    bringUpToDate();
    return m_stack->currentWidget() == m_placeholder;
}

void UsageView::print() {
    const auto document =
        makeUsagePrintDocument(currentCharts(), m_environment.clock(), m_environment.calendar);
    printTab(*this, usage::kPrintTitle, *document, m_environment.calendar);
}

void UsageView::exportTable() {
    corvane::exportTab(
        *this, usage::kExportFileName, [this] { return usage::exportTable(currentCharts()); },
        m_environment.calendar);
}

void UsageView::copy() {
    UsageCopyJob::start(currentCharts(), m_environment.calendar, this);
}

std::optional<PrintCopyActions> UsageView::printCopyActions() {
    return tabPrintCopyActions(*this, usage::kPrintTitle);
}

} // namespace corvane
