#pragma once

#include "core/LicenseEvent.h"
#include "reports/HistoryPeriods.h"
#include "reports/PrimaryRange.h"
#include "reports/UsageRow.h"
#include "ui/Placeholder.h"
#include "ui/ViewEnvironment.h"
#include "ui/export/CsvExport.h"
#include "ui/print/TableDocument.h"

#include <QString>
#include <optional>
#include <span>
#include <vector>

namespace corvane {

class ModelContainer;

// The columns of the History table, left to right.
enum class HistoryColumn { user, machine, sessions, totalTime };
inline constexpr int kHistoryColumnCount = 4;

namespace history {

inline const QString kPrintTitle = QStringLiteral("License History");
inline const QString kExportFileName = QStringLiteral("Corvane History.csv");
// Shown in the top bar instead of the menus while nothing is recorded.
inline const QString kNoSessionsText = QStringLiteral("No sessions recorded yet");

Placeholder noHistoryPlaceholder();
Placeholder selectSerialPlaceholder();
Placeholder noSessionsInRangePlaceholder();

// "User", "Machine", "Sessions", "Total Time".
QString columnTitle(HistoryColumn column);
UsageRowField fieldOf(HistoryColumn column);
std::optional<HistoryColumn> columnOf(UsageRowField field);
// What a row shows in a column: the names as they are, the sessions as a plain decimal, the
// total time with its "+" while a session runs.
QString cellText(const UsageRow &row, HistoryColumn column);

// The serials ordered by Unicode code point (case-sensitive, not locale-aware).
void sortByCodePoint(std::vector<QString> &serials);

} // namespace history

// The third menu of the top bar, shown for the Year, Month and Week ranges only.
struct HistorySpecificMenu {
    PrimaryRange kind = PrimaryRange::specificYear;
    QString title;               // "Year", "Month" or "Week"
    std::vector<QString> items;  // the item texts, newest first
    std::vector<int> years;      // the item values of the Year menu
    std::vector<Instant> starts; // the item values of the Month and Week menus
    int current = -1;            // the chosen item, -1 while none is
};

// Everything the History tab shows at one moment, computed in one go from the store, the
// selection, one reading of the clock and the calendar.
struct HistoryScreen {
    std::vector<QString> serials; // the Serial menu; empty: only "No sessions recorded yet"
    std::optional<QString> selectedSerial;
    PrimaryRange primaryRange = PrimaryRange::allTime;
    std::optional<HistorySpecificMenu> specificMenu;
    std::optional<Placeholder> placeholder;  // absent: the table of rows
    std::vector<UsageRow> rows;              // sorted by the sort order
    std::optional<HistoryColumn> sortColumn; // the column of the first comparator
    SortDirection sortDirection = SortDirection::forward;
    // "Watched 96% of this period", while a serial is shown and watched time is recorded.
    std::optional<QString> watchedText;
};

// The History tab without its widgets: the view state (serial, period, sort order), the
// reactions to the tab appearing and to changes of the store, the serial and the range, and
// everything shown, printed and copied. Nothing derived is kept: each answer is computed from
// the store's per-serial index (ascending by start, as the reports need it) and a calendar
// built for that computation, so the period follows the clock and the current calendar.
class HistoryViewModel final {
public:
    HistoryViewModel(const ModelContainer &store, ViewEnvironment environment = {});

    // --- view state -----------------------------------------------------------------------
    const std::optional<QString> &selectedSerial() const { return m_selectedSerial; }
    // Once the tab has appeared, a change of serial revalidates the specific period.
    void setSelectedSerial(const std::optional<QString> &serial);
    PrimaryRange primaryRange() const { return m_primaryRange; }
    // Once the tab has appeared, a change of range revalidates the specific period.
    void setPrimaryRange(PrimaryRange range);
    std::optional<int> specificYear() const { return m_specificYear; }
    std::optional<Instant> specificMonth() const { return m_specificMonth; }
    std::optional<Instant> specificWeek() const { return m_specificWeek; }
    void setSpecificYear(std::optional<int> year) { m_specificYear = year; }
    void setSpecificMonth(std::optional<Instant> monthStart) { m_specificMonth = monthStart; }
    void setSpecificWeek(std::optional<Instant> weekStart) { m_specificWeek = weekStart; }
    // Chooses item `index` of the specific menu as it was shown.
    void chooseSpecific(const HistorySpecificMenu &menu, int index);

    const UsageSortOrder &sortOrder() const { return m_sortOrder; }
    void setSortOrder(UsageSortOrder order) { m_sortOrder = std::move(order); }
    // A header click: the column becomes the first comparator (forward), or, when it is the
    // first already, reverses its direction. The other comparators stay as tie-breakers.
    void sortByColumn(HistoryColumn column);

    // --- lifecycle --------------------------------------------------------------------------
    // The tab comes on screen: keeps a serial that is still recorded, otherwise takes the first
    // one (or none), then revalidates the specific period. From then on the change reactions
    // are live.
    void selectInitialSerial();
    bool hasAppeared() const { return m_appeared; }
    // The store changed: runs serialsChanged() when the set of serials differs from the one
    // seen last, once the tab has appeared. Returns whether it did.
    bool eventsChanged();
    // Keeps the selected serial while it is still recorded, otherwise takes the first one (or
    // none).
    void serialsChanged();

    // --- derived ----------------------------------------------------------------------------
    std::vector<QString> availableSerials() const;
    // The selected serial's events in the store's per-serial index, ascending by start; empty
    // when no serial is selected.
    std::span<const EventPtr> serialEventsByStart() const;
    // The same, newest first, as the tab lists them.
    std::vector<EventPtr> serialEvents() const;
    std::vector<EventPtr> eventsInRange() const;
    std::vector<UsageRow> usageRows() const;
    QString rangeLabel() const;
    // The share of the chosen period, up to now, inside some monitor's watched spans; none
    // while no watched time is recorded at all (a store from before it was). All Time runs
    // from the first recorded instant. None for a mirrored store, whose watched time is every
    // monitor's.
    std::optional<double> watchedShare() const;
    // "Watched 96% of this period"; the share is rounded down, so that 100% means all of it.
    std::optional<QString> watchedText() const;

    // "License History · A-100", or "License History" while no serial is selected.
    QString printTitle() const;
    // "Serial A-100 · This Month" ("Serial A-100 · Seats: 5 · This Month" where its seats are
    // set), or the range label alone.
    QString printSubtitle() const;
    // The printed table, headed "License History" whatever the serial, generated now.
    PrintTable printTable() const;
    // "Serial: …", "Range: …", an empty line, the column titles and one line per row.
    QString copyText() const;
    // The table's rows as they are now, in its sort order, for one reading of the clock: its
    // columns, Total Time in whole seconds (without the "+" of a running session).
    ExportTable exportTable() const;

    HistoryScreen screen() const;

private:
    // The period selection in a calendar made for this one computation.
    HistoryPeriods periods(Instant now) const;
    void ensureSpecificSelection();
    std::vector<UsageRow> rowsAt(const HistoryPeriods &periods, Instant now) const;

    const ModelContainer &m_store;
    ViewEnvironment m_environment;

    std::optional<QString> m_selectedSerial;
    PrimaryRange m_primaryRange = PrimaryRange::allTime;
    std::optional<int> m_specificYear;
    std::optional<Instant> m_specificMonth;
    std::optional<Instant> m_specificWeek;
    UsageSortOrder m_sortOrder = initialUsageSortOrder();

    bool m_appeared = false;
    std::vector<QString> m_knownSerials; // as seen at the last change of the store
};

} // namespace corvane
