#pragma once

#include "TempDir.h"
#include "core/LicenseEvent.h"
#include "core/ModelContainer.h"
#include "platform/icu/CalendarContext.h"

#include <QString>
#include <gtest/gtest.h>
#include <memory>
#include <unicode/gregocal.h>

// Pinned locale, zone and instants for the Current and Events tab tests, never the machine's.
namespace corvane::tabs_test {

inline CalendarContext newYorkEnglish() {
    return CalendarContext(icu::Locale("en_US"), QStringLiteral("America/New_York"));
}

// The instant of a wall-clock time in New York, by ICU's own calendar.
inline Instant newYork(int year, int month, int day, int hour = 0, int minute = 0) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone("America/New_York"),
                                    icu::Locale("en_US"), status);
    calendar.clear();
    calendar.set(year, month - 1, day, hour, minute);
    return calendar.getTime(status) / 1000.0;
}

inline QString u8(const char *text) {
    return QString::fromUtf8(text);
}

// A real store in a private folder.
class StoreFixture : public ::testing::Test {
protected:
    StoreFixture() {
        QString error;
        store = ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
        EXPECT_TRUE(store) << error.toStdString();
    }

    EventPtr record(const char *serial, const char *machine, const char *user, Instant start,
                    std::optional<Instant> stop = std::nullopt) {
        auto event = std::make_shared<LicenseEvent>(u8(serial), u8(machine), u8(user), start);
        store->insert(event);
        if (stop)
            store->setStop(event, *stop);
        return event;
    }

    TempDir dir;
    std::unique_ptr<ModelContainer> store;
};

} // namespace corvane::tabs_test
