/*
 * Keeps the tab's choices (serial, range, specific year, month and week, sort order) and computes
 * everything else from them, the store and the clock on demand. Setters only change the choices;
 * screen(), copyText(), printTable() and exportTable() then each build their result afresh through
 * periods() and rowsAt(), so nothing derived has to be invalidated. selectInitialSerial() has to
 * run when the tab appears: before that, the setters store their value without settling the
 * specific choices. eventsChanged() compares the serials with the list known last and replaces a
 * selection that has left the store.
 */
#include "ui/history/HistoryViewModel.h"

#include "core/ModelContainer.h"
#include "platform/icu/NaturalCollator.h"
#include "reports/UsageTotals.h"
#include "reports/WatchedTime.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace corvane {

namespace {

const QChar kTab = u'\t';
const QChar kLineFeed = u'\n';
const QString kSeparator = QStringLiteral(" \u00B7 ");

// The printout's base font size, in points.
constexpr qreal kPrintFontSize = 11;
// The four columns (140 + 200 + 65 + 85 points) fill the 508 points inside the padding of a
// 540-point page with 6 points between them.
constexpr qreal kPrintColumnSpacing = 6;

// UTF-16 code units in code-point order: surrogates (U+D800–U+DFFF) stand for code points
// above U+FFFF, so they must sort after U+E000–U+FFFF.
char16_t codePointRank(char16_t unit) {
    // The two blocks trade places: 0xE000–0xFFFF moves down to 0xD800–0xF7FF and the surrogates
    // move up to 0xF800–0xFFFF, so no two units share a rank. U+FFFD gets 0xF7FD and the surrogate
    // 0xD83D gets 0xF83D, which puts an emoji after U+FFFD although its first unit is the smaller
    // number.
    if (unit >= 0xE000)
        return static_cast<char16_t>(unit - 0x800);
    if (unit >= 0xD800)
        return static_cast<char16_t>(unit + 0x2000);
    return unit;
}

bool codePointLess(const QString &a, const QString &b) {
    // Where one serial is the beginning of another, the shorter sorts first. Equal serials are not
    // less than each other, as std::sort requires.
    return std::lexicographical_compare(
        a.cbegin(), a.cend(), b.cbegin(), b.cend(),
        [](QChar x, QChar y) { return codePointRank(x.unicode()) < codePointRank(y.unicode()); });
}

} // namespace

namespace history {

Placeholder noHistoryPlaceholder() {
    return {
        QStringLiteral("No history yet"), QStringLiteral("clock.arrow.circlepath"),
        QStringLiteral(
            "Sessions will appear here once Corvane copies have been observed on the network.")};
}

Placeholder selectSerialPlaceholder() {
    return {QStringLiteral("Select a serial number"), QStringLiteral("square.and.pencil"),
            QStringLiteral("Pick a serial number from the menu above to see its session history.")};
}

Placeholder noSessionsInRangePlaceholder() {
    return {QStringLiteral("No sessions in this range"),
            QStringLiteral("calendar.badge.exclamationmark"),
            QStringLiteral("This license had no recorded sessions in the selected period.")};
}

QString columnTitle(HistoryColumn column) {
    switch (column) {
    case HistoryColumn::user:
        return QStringLiteral("User");
    case HistoryColumn::machine:
        return QStringLiteral("Machine");
    case HistoryColumn::sessions:
        return QStringLiteral("Sessions");
    case HistoryColumn::totalTime:
        return QStringLiteral("Total Time");
    }
    return {};
}

// This and columnOf() have to stay each other's inverse: sortByColumn() stores the field of the
// clicked column, and screen() turns it back into the column that shows the arrow.
UsageRowField fieldOf(HistoryColumn column) {
    switch (column) {
    case HistoryColumn::user:
        return UsageRowField::user;
    case HistoryColumn::machine:
        return UsageRowField::machine;
    case HistoryColumn::sessions:
        return UsageRowField::sessions;
    case HistoryColumn::totalTime:
        return UsageRowField::totalSeconds;
    }
    return UsageRowField::totalSeconds;
}

std::optional<HistoryColumn> columnOf(UsageRowField field) {
    switch (field) {
    case UsageRowField::user:
        return HistoryColumn::user;
    case UsageRowField::machine:
        return HistoryColumn::machine;
    case UsageRowField::sessions:
        return HistoryColumn::sessions;
    case UsageRowField::totalSeconds:
        return HistoryColumn::totalTime;
    }
    // A field without a column leaves the header without an arrow.
    return std::nullopt;
}

// The table, the printout and the copied text all take their cells from here, so a change shows in
// all three. The export writes its values itself.
QString cellText(const UsageRow &row, HistoryColumn column) {
    switch (column) {
    case HistoryColumn::user:
        return row.user;
    case HistoryColumn::machine:
        return row.machine;
    case HistoryColumn::sessions:
        return QString::number(row.sessions);
    case HistoryColumn::totalTime:
        return row.totalTimeText();
    }
    return {};
}

void sortByCodePoint(std::vector<QString> &serials) {
    std::sort(serials.begin(), serials.end(), codePointLess);
}

} // namespace history

HistoryViewModel::HistoryViewModel(const ModelContainer &store, ViewEnvironment environment)
    : m_store(store)
    , m_environment(std::move(environment))
    , m_knownSerials(availableSerials()) {}

// --- view state ---------------------------------------------------------------------------

void HistoryViewModel::setSelectedSerial(const std::optional<QString> &serial) {
    if (serial == m_selectedSerial)
        return;
    m_selectedSerial = serial;
    // Before the tab has appeared only the value is kept; selectInitialSerial() settles the year,
    // month and week later. From then on another serial means other events, so they are settled
    // again at once.
    if (m_appeared)
        ensureSpecificSelection();
}

void HistoryViewModel::setPrimaryRange(PrimaryRange range) {
    if (range == m_primaryRange)
        return;
    m_primaryRange = range;
    if (m_appeared)
        ensureSpecificSelection();
}

void HistoryViewModel::chooseSpecific(const HistorySpecificMenu &menu, int index) {
    // The index is read against the lists of the menu passed in, whose years or starts stand at
    // the same positions as its items. An index outside them, or a menu of another kind, leaves
    // the choice as it was.
    if (index < 0)
        return;
    const auto at = static_cast<std::size_t>(index);
    switch (menu.kind) {
    case PrimaryRange::specificYear:
        if (at < menu.years.size())
            m_specificYear = menu.years[at];
        break;
    case PrimaryRange::specificMonth:
        if (at < menu.starts.size())
            m_specificMonth = menu.starts[at];
        break;
    case PrimaryRange::specificWeek:
        if (at < menu.starts.size())
            m_specificWeek = menu.starts[at];
        break;
    default:
        break;
    }
}

void HistoryViewModel::sortByColumn(HistoryColumn column) {
    const UsageRowField field = history::fieldOf(column);
    // A click on the column that already sorts first only turns its direction round; the
    // comparators after it stay.
    if (!m_sortOrder.empty() && m_sortOrder.front().field == field) {
        UsageRowComparator &first = m_sortOrder.front();
        first.direction = first.direction == SortDirection::forward ? SortDirection::reverse
                                                                    : SortDirection::forward;
        return;
    }
    // From user, totalTime a click on Total Time gives totalTime, user: the earlier order lives on
    // as the tie-breaker. The field's old entry is erased first so that it does not stand in the
    // list twice, and the direction starts at forward whatever it was before.
    std::erase_if(m_sortOrder, [field](const UsageRowComparator &c) { return c.field == field; });
    m_sortOrder.insert(m_sortOrder.begin(), UsageRowComparator{field, SortDirection::forward});
}

// --- lifecycle ----------------------------------------------------------------------------

void HistoryViewModel::selectInitialSerial() {
    const std::vector<QString> serials = availableSerials();
    m_knownSerials = serials;
    // A selection that is still in the store survives, so coming back to the tab does not reset
    // it. Otherwise the first serial in code-point order is taken, or none from an empty store.
    // The member is set directly, not by the setter, so the specific choices are settled just
    // once, below.
    if (!m_selectedSerial ||
        std::find(serials.begin(), serials.end(), *m_selectedSerial) == serials.end())
        m_selectedSerial = serials.empty() ? std::nullopt : std::optional<QString>(serials.front());
    ensureSpecificSelection();
    m_appeared = true;
}

// True only when the set of serials changed after the tab had appeared. New events of known
// serials return false although the rows may differ, so a caller cannot take false to mean that
// nothing needs drawing.
bool HistoryViewModel::eventsChanged() {
    std::vector<QString> serials = availableSerials();
    if (serials == m_knownSerials)
        return false;
    m_knownSerials = std::move(serials);
    if (!m_appeared)
        return false;
    serialsChanged();
    return true;
}

void HistoryViewModel::serialsChanged() {
    const std::vector<QString> serials = availableSerials();
    m_knownSerials = serials;
    if (m_selectedSerial &&
        std::find(serials.begin(), serials.end(), *m_selectedSerial) != serials.end())
        return;
    // Uses the setter, so that the specific choices are settled for the new serial too.
    setSelectedSerial(serials.empty() ? std::nullopt : std::optional<QString>(serials.front()));
}

void HistoryViewModel::ensureSpecificSelection() {
    // The work is done on a temporary HistoryPeriods that periods() fills from the members. All
    // three choices have to be copied back, or what it settled would be lost with it.
    HistoryPeriods selection = periods(m_environment.clock());
    selection.ensureSpecificSelection(serialEventsByStart());
    m_specificYear = selection.specificYear();
    m_specificMonth = selection.specificMonth();
    m_specificWeek = selection.specificWeek();
}

// --- derived ------------------------------------------------------------------------------

HistoryPeriods HistoryViewModel::periods(Instant now) const {
    // A fresh calendar each time: the periods follow the calendar and zone of this moment
    // rather than those of the tab's creation.
    HistoryPeriods selection(m_environment.calendar, [now] { return now; });
    selection.setPrimaryRange(m_primaryRange);
    selection.setSpecificYear(m_specificYear);
    selection.setSpecificMonth(m_specificMonth);
    selection.setSpecificWeek(m_specificWeek);
    return selection;
}

std::vector<QString> HistoryViewModel::availableSerials() const {
    std::vector<QString> serials = m_store.serialNumbers();
    history::sortByCodePoint(serials);
    return serials;
}

std::span<const EventPtr> HistoryViewModel::serialEventsByStart() const {
    // No selection gives an empty span, so callers need no test of their own. The span does not
    // own its events and should be used up before the store changes.
    if (!m_selectedSerial)
        return {};
    return m_store.eventsOfSerial(*m_selectedSerial);
}

std::vector<EventPtr> HistoryViewModel::serialEvents() const {
    return corvane::serialEvents(serialEventsByStart());
}

std::vector<EventPtr> HistoryViewModel::eventsInRange() const {
    const Instant now = m_environment.clock();
    return corvane::eventsInRange(serialEventsByStart(), periods(now).selectedInterval());
}

// The screen, the copied text, the printout and the export all get their rows here, and so share
// one filter and one sort order.
std::vector<UsageRow> HistoryViewModel::rowsAt(const HistoryPeriods &selection, Instant now) const {
    const NaturalCollator collator(m_environment.calendar.locale());
    return corvane::usageRows(serialEventsByStart(), selection.selectedInterval(), m_sortOrder, now,
                              collator);
}

std::vector<UsageRow> HistoryViewModel::usageRows() const {
    // One reading of the clock serves both the period and the rows, and periods() holds its own
    // clock at that same instant. Two readings could fall on either side of midnight and pair one
    // day's period with the next day's totals.
    const Instant now = m_environment.clock();
    return rowsAt(periods(now), now);
}

QString HistoryViewModel::rangeLabel() const {
    return periods(m_environment.clock()).rangeLabel();
}

std::optional<double> HistoryViewModel::watchedShare() const {
    // With a shared history, the spans are every monitor's of the account.
    const Instant now = m_environment.clock();
    const std::vector<WatchedSpan> all =
        m_store.watchedSpans(-std::numeric_limits<double>::infinity(), now);
    if (all.empty())
        return std::nullopt;
    const auto interval = periods(now).selectedInterval();
    // Without an interval the period begins with the first watched span, or with the first stored
    // event if that started earlier. With a span from 1000 and an event from 400 it begins at 400,
    // and the 600 seconds between count towards its length.
    Instant from = interval ? interval->start : all.front().start;
    if (!interval && !m_store.events().empty())
        from = std::min(from, m_store.events().front()->start());
    // Time still to come is left out. Ten days into a month of 30, with five days watched, the
    // share is 5 / 10 = 0.5 and not 5 / 30.
    const Instant to = interval ? std::min(interval->end, now) : now;
    // A period that has not begun has no share, and the division below never gets a zero length.
    if (to <= from)
        return std::nullopt;
    return watchedSeconds(all, from, to) / (to - from);
}

std::optional<QString> HistoryViewModel::watchedText() const {
    const auto share = watchedShare();
    if (!share)
        return std::nullopt;
    // Rounded down, so 99.9 shows as 99 and not as 100. The small addend makes up for binary
    // fractions: 0.29 * 100 comes out just under 29 and would otherwise show as 28.
    const int percent = static_cast<int>(std::floor(*share * 100 + 1e-9));
    return QStringLiteral("Watched %1% of this period").arg(percent);
}

QString HistoryViewModel::printTitle() const {
    if (!m_selectedSerial)
        return history::kPrintTitle;
    return history::kPrintTitle + kSeparator + *m_selectedSerial;
}

QString HistoryViewModel::printSubtitle() const {
    if (!m_selectedSerial)
        return rangeLabel();
    // With everything known the line reads "Serial A1 · Seats: 5 · ", then the range, then " ·
    // Watched 87% of this period"; seats and watched share drop out along with their separators.
    QString subtitle = QStringLiteral("Serial ") + *m_selectedSerial;
    // The seats owned, where set: what the printed totals are read against.
    if (const std::optional<int> seats = m_store.seats(*m_selectedSerial))
        subtitle += kSeparator + QStringLiteral("Seats: ") + QString::number(*seats);
    subtitle += kSeparator + rangeLabel();
    if (const auto watched = watchedText())
        subtitle += kSeparator + *watched;
    return subtitle;
}

PrintTable HistoryViewModel::printTable() const {
    const Instant now = m_environment.clock();
    PrintTable table;
    // Takes the bare title, because the subtitle already names the serial that printTitle() would
    // add.
    table.header = {history::kPrintTitle, printSubtitle(), now};
    table.columns = {
        {history::columnTitle(HistoryColumn::user), 140, /*singleLine=*/true},
        {history::columnTitle(HistoryColumn::machine), 200, /*singleLine=*/true},
        {history::columnTitle(HistoryColumn::sessions), 65, true, /*monospacedDigits=*/true,
         /*trailing=*/true},
        {history::columnTitle(HistoryColumn::totalTime), 85, true, true, true},
    };
    table.fontSize = kPrintFontSize;
    table.columnSpacing = kPrintColumnSpacing;
    // Copies of the function below share this one constant vector, which keeps the rows alive and
    // unchanged however the store moves on before the pages are drawn.
    auto rows = std::make_shared<const std::vector<UsageRow>>(rowsAt(periods(now), now));
    table.rowCount = static_cast<qsizetype>(rows->size());
    table.row = [rows](qsizetype row) -> std::vector<PrintCell> {
        if (row < 0 || static_cast<std::size_t>(row) >= rows->size())
            return {};
        const UsageRow &usage = (*rows)[static_cast<std::size_t>(row)];
        return {{history::cellText(usage, HistoryColumn::user)},
                {history::cellText(usage, HistoryColumn::machine)},
                {history::cellText(usage, HistoryColumn::sessions)},
                {history::cellText(usage, HistoryColumn::totalTime)}};
    };
    return table;
}

QString HistoryViewModel::copyText() const {
    const Instant now = m_environment.clock();
    const HistoryPeriods selection = periods(now);
    QString text;
    if (m_selectedSerial)
        text += QStringLiteral("Serial: ") + *m_selectedSerial + kLineFeed;
    text += QStringLiteral("Range: ") + selection.rangeLabel() + kLineFeed;
    text += kLineFeed;
    for (int column = 0; column < kHistoryColumnCount; ++column) {
        if (column > 0)
            text += kTab;
        text += history::columnTitle(static_cast<HistoryColumn>(column));
    }
    for (const UsageRow &row : rowsAt(selection, now)) {
        // Each row starts with its line feed instead of ending with one, so the text has no empty
        // last line.
        text += kLineFeed;
        for (int column = 0; column < kHistoryColumnCount; ++column) {
            if (column > 0)
                text += kTab;
            text += history::cellText(row, static_cast<HistoryColumn>(column));
        }
    }
    return text;
}

ExportTable HistoryViewModel::exportTable() const {
    const Instant now = m_environment.clock();
    ExportTable table;
    for (int column = 0; column < kHistoryColumnCount; ++column)
        table.header.push_back(history::columnTitle(static_cast<HistoryColumn>(column)));
    auto rows = std::make_shared<const std::vector<UsageRow>>(rowsAt(periods(now), now));
    table.rowCount = static_cast<qsizetype>(rows->size());
    // The fields must follow the order of the header above. Total Time goes out as seconds, not as
    // the tab's text, and the row has to lie below rowCount, since it is used as an index
    // directly.
    table.write = [rows](qsizetype row, CsvRecords &records) {
        const UsageRow &usage = (*rows)[static_cast<std::size_t>(row)];
        records.text(usage.user);
        records.text(usage.machine);
        records.number(usage.sessions);
        records.seconds(usage.totalSeconds);
        records.endRecord();
    };
    return table;
}

HistoryScreen HistoryViewModel::screen() const {
    const Instant now = m_environment.clock();
    const HistoryPeriods selection = periods(now);
    const std::span<const EventPtr> events = serialEventsByStart();

    HistoryScreen screen;
    screen.serials = availableSerials();
    screen.selectedSerial = m_selectedSerial;
    screen.primaryRange = m_primaryRange;
    if (!m_sortOrder.empty()) {
        screen.sortColumn = history::columnOf(m_sortOrder.front().field);
        screen.sortDirection = m_sortOrder.front().direction;
    }

    if (isSpecific(m_primaryRange)) {
        HistorySpecificMenu menu;
        menu.kind = m_primaryRange;
        menu.title = menuLabel(m_primaryRange);
        if (m_primaryRange == PrimaryRange::specificYear) {
            menu.years = selection.availableYears(events);
            for (const int year : menu.years)
                menu.items.push_back(QString::number(year));
            const auto chosen = std::find(menu.years.begin(), menu.years.end(),
                                          m_specificYear.value_or(std::numeric_limits<int>::min()));
            if (m_specificYear && chosen != menu.years.end())
                menu.current = static_cast<int>(chosen - menu.years.begin());
        } else {
            const bool months = m_primaryRange == PrimaryRange::specificMonth;
            menu.starts =
                months ? selection.availableMonths(events) : selection.availableWeeks(events);
            // Each text lands at the position of its start, which is what lets chooseSpecific() go
            // from an item back to an instant.
            for (const Instant start : menu.starts)
                menu.items.push_back(months ? selection.monthYearText(start)
                                            : selection.weekLabel(start));
            const std::optional<Instant> value = months ? m_specificMonth : m_specificWeek;
            if (value) {
                // Compared for exact equality, so the stored month or week has to be the very
                // instant the list holds. Otherwise the menu's current position stays at its
                // default.
                const auto chosen = std::find(menu.starts.begin(), menu.starts.end(), *value);
                if (chosen != menu.starts.end())
                    menu.current = static_cast<int>(chosen - menu.starts.begin());
            }
        }
        screen.specificMenu = std::move(menu);
    }

    // The order matters: an empty store comes first, even if a serial is still selected, then a
    // missing selection. Rows are computed only when neither applies.
    if (m_store.events().empty()) {
        screen.placeholder = history::noHistoryPlaceholder();
    } else if (!m_selectedSerial) {
        screen.placeholder = history::selectSerialPlaceholder();
    } else {
        screen.rows = rowsAt(selection, now);
        // Set even when the rows turn out empty, so that beside the placeholder the user can still
        // see how much of the period was watched.
        screen.watchedText = watchedText();
        // Every event in range makes a row, so no rows means no events in range.
        if (screen.rows.empty())
            screen.placeholder = history::noSessionsInRangePlaceholder();
    }
    return screen;
}

} // namespace corvane
