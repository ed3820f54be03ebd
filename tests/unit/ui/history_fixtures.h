#pragma once

#include "events_fixtures.h"
#include "ui/history/HistoryViewModel.h"

#include <QStringList>
#include <vector>

// A History view model over a real store, with the clock pinned to Tuesday 15 April 2025,
// 12:00 in New York, in English (United States).
namespace corvane::history_test {

using tabs_test::newYork;
using tabs_test::newYorkEnglish;
using tabs_test::u8;

inline constexpr double kMinute = 60;
inline constexpr double kHour = 3600;

class HistoryFixture : public tabs_test::StoreFixture {
protected:
    ViewEnvironment environment() {
        return {[this] { return now; }, newYorkEnglish()};
    }

    // A closed session of `minutes` from `start`.
    EventPtr session(const char *serial, const char *machine, const char *user, Instant start,
                     double minutes) {
        return record(serial, machine, user, start, start + minutes * kMinute);
    }

    // The rows as the table shows them: user, machine, sessions, total time.
    static std::vector<QStringList> cells(const std::vector<UsageRow> &rows) {
        std::vector<QStringList> result;
        for (const UsageRow &row : rows) {
            QStringList line;
            for (int column = 0; column < kHistoryColumnCount; ++column)
                line.append(history::cellText(row, static_cast<HistoryColumn>(column)));
            result.push_back(line);
        }
        return result;
    }

    static QStringList line(std::initializer_list<const char *> fields) {
        QStringList result;
        for (const char *field : fields)
            result.append(u8(field));
        return result;
    }

    Instant now = newYork(2025, 4, 15, 12, 0);
    HistoryViewModel model{*store, environment()};
};

} // namespace corvane::history_test
