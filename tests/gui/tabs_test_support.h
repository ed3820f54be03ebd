/*
 * Sets up what a GUI test of the tabs runs against: a store on disk, a browser fed by hand, and
 * one settable clock that the browser and the views both read. A test records events or delivers
 * browser results, then checks what the widgets show. Delivered results take effect in the event
 * loop, so deliver and deliverState run it before they return.
 */
#pragma once

#include "FakeServiceBrowser.h"
#include "SteadyFollowing.h"
#include "TempDir.h"
#include "core/LicenseBrowser.h"
#include "core/ModelContainer.h"
#include "ui/ViewEnvironment.h"

#include <QCoreApplication>
#include <QTest>
#include <memory>
#include <sstream>
#include <unicode/gregocal.h>

// A real store in a private folder and a browser driven by the test, with the clock, locale
// and zone pinned; nothing of the machine's.
class TabsHarness {
public:
    TabsHarness() {
        QString error;
        store = corvane::ModelContainer::open(dir.path(QStringLiteral("events.sqlite")), &error);
        if (!store)
            qFatal("cannot open the test store: %s", qPrintable(error));
        corvane::LicenseBrowserEnvironment browserEnvironment;
        // Reads now at each call, so a test moves time by assigning to it; the harness must
        // outlive whatever holds this clock.
        browserEnvironment.clock = [this] { return now; };
        browserEnvironment.steady = steadyFollowing(now);
        browserEnvironment.collator =
            std::make_shared<corvane::NaturalCollator>(icu::Locale("en_US"));
        browserEnvironment.log = &log;
        browser =
            std::make_unique<corvane::LicenseBrowser>(*store, fake.factory(), browserEnvironment);
    }

    corvane::ViewEnvironment environment() {
        return {[this] { return now; },
                corvane::CalendarContext(icu::Locale("en_US"), QStringLiteral("America/New_York"))};
    }

    // Delivers through the fake network and runs the task the browser queued for it.
    void deliver(const std::vector<QString> &names) {
        fake.results(names);
        settle();
    }
    void deliverState(corvane::BrowserState::Kind kind, const QString &error = {}) {
        fake.state(kind, error);
        settle();
    }
    static void settle() {
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    corvane::EventPtr record(const QString &serial, const QString &machine, const QString &user,
                             corvane::Instant start) {
        auto event = std::make_shared<corvane::LicenseEvent>(serial, machine, user, start);
        store->insert(event);
        return event;
    }

    static corvane::Instant newYork(int year, int month, int day, int hour, int minute) {
        UErrorCode status = U_ZERO_ERROR;
        icu::GregorianCalendar calendar(icu::TimeZone::createTimeZone("America/New_York"),
                                        icu::Locale("en_US"), status);
        calendar.clear();
        // ICU counts months from 0, so March goes in as 2. Seconds and milliseconds stay at zero
        // after clear(), and getTime gives milliseconds, so 14:05 on 2 March 2025 comes out as
        // 1740942300 seconds.
        calendar.set(year, month - 1, day, hour, minute);
        return calendar.getTime(status) / 1000.0;
    }

    // Members are destroyed from the last one up: the browser before the store it was built on,
    // the store before its folder.
    TempDir dir;
    // Sunday 2 March 2025, 14:05 in New York.
    corvane::Instant now = newYork(2025, 3, 2, 14, 5);
    std::ostringstream log;
    FakeBrowsers fake;
    std::unique_ptr<corvane::ModelContainer> store;
    std::unique_ptr<corvane::LicenseBrowser> browser;
};
