#pragma once

#include "core/LicenseEvent.h"
#include "reports/UsageTimeUnit.h"
#include "ui/usage/UsageCharts.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

class ModelContainer;

// The Usage tab's charts, kept from one computation to the next. A run that starts or stops
// marks its serial, and the next computation does only the marked serials again: with a
// thousand serials, one copy that comes or goes costs one chart, not a thousand. The domain
// and the last step of every open run are taken at each computation's `now`, so the charts
// are always exactly those that computing every one afresh gives. A change of a serial's
// seats computes that serial's chart again, like a run of it. An emptied or replaced
// store, or another unit, is computed afresh.
class LiveUsageCharts final : public QObject {
    Q_OBJECT
public:
    explicit LiveUsageCharts(const ModelContainer &store, QObject *parent = nullptr);

    // The charts of the store now, for the unit, as at `now`.
    std::shared_ptr<const UsageChartSet> charts(UsageTimeUnit unit, Instant now);

Q_SIGNALS:
    // The store changed since the last charts() (once per change, however many come).
    void storeChanged();

private:
    void serialChanged(const QString &serial);
    void everythingChanged();
    void computeSerial(const QString &serial, Instant now);
    std::vector<Interval> unwatchedIn(const InstantRange &domain) const;
    void putChart(ChartSeries chart);
    void removeChart(const QString &serial);

    const ModelContainer &m_store;
    std::vector<ChartSeries> m_charts; // in code-point order of their serials
    QSet<QString> m_changedSerials;
    // The unit of m_charts; none while they are all to be computed afresh.
    std::optional<UsageTimeUnit> m_unit;
};

} // namespace corvane
