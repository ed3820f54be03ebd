#pragma once

#include "reports/UsageTimeUnit.h"
#include "ui/ViewEnvironment.h"
#include "ui/print/PrintCopyActions.h"

#include <QWidget>
#include <memory>

class QComboBox;
class QStackedWidget;

namespace corvane {

class CoalescedRefresh;
class LicenseBrowser;
class LiveUsageCharts;
class ModelContainer;
class PlaceholderView;
class UsageChartArea;
struct UsageChartSet;

// The Usage tab: the unit picker, then either the empty-store panel or one concurrency chart
// per serial on a common, scrolling time axis, then the reset control. The charts are computed
// when the store or the unit changes, and only painted in between; after a change of the store
// only the serials it touched are computed again (LiveUsageCharts). The tab writes one thing to
// the store: the seats set in a chart's header.
class UsageView final : public QWidget, public PrintCopySource {
    Q_OBJECT
public:
    UsageView(LicenseBrowser &browser, ModelContainer &store, ViewEnvironment environment = {},
              QWidget *parent = nullptr);
    ~UsageView() override;
    Q_DISABLE_COPY_MOVE(UsageView)

    // "Concurrent Corvane Users"; both actions read the store and the unit when they run.
    std::optional<PrintCopyActions> printCopyActions() override;

    UsageTimeUnit timeUnit() const { return m_unit; }
    void setTimeUnit(UsageTimeUnit unit);

    // The charts as the store and the unit are now, for a printout or a picture: the kept
    // charts brought up to date, the same as computing every one afresh.
    std::shared_ptr<const UsageChartSet> currentCharts();
    void print();
    void copy();
    // Asks where to save and writes the charts' steps there as they are once the file is
    // chosen.
    void exportTable();

    // Does now a refresh of the charts on screen that waits for the event loop to turn.
    void bringUpToDate();

    // The parts, for tests. The two that are not const bring the charts up to date first.
    PlaceholderView *placeholderView() const { return m_placeholder; }
    UsageChartArea *chartArea();
    QComboBox *unitPicker() const { return m_picker; }
    bool showsPlaceholder();

private:
    void refresh();
    void setSeats(const QString &serial, std::optional<int> seats);

    ModelContainer &m_store;
    ViewEnvironment m_environment;
    UsageTimeUnit m_unit = initialUsageTimeUnit;
    LiveUsageCharts *m_charts;
    QComboBox *m_picker;
    QStackedWidget *m_stack;
    PlaceholderView *m_placeholder;
    UsageChartArea *m_chartArea;
    CoalescedRefresh *m_pendingRefresh;
    bool m_shownCharts = false; // whether charts were shown before, to keep their position
};

} // namespace corvane
