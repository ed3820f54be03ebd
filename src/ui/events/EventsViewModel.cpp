#include "ui/events/EventsViewModel.h"

#include "core/EventQuery.h"

#include <cmath>
#include <unicode/timezone.h>

namespace corvane {

namespace {
constexpr qreal kPrintFontSize = 10;
const QChar kTab = u'\t';
const QChar kLineFeed = u'\n';

bool isCurrentLocaleAndZone(const CalendarContext &context) {
    const std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    return context.locale() == icu::Locale::getDefault() && context.timeZone() == *zone;
}
} // namespace

const DateFormat &eventTimestampFormat() {
    // A function-local static: built exactly once, even when first asked from two places.
    static const DateFormat format = DateFormat::eventTimestamp(CalendarContext());
    return format;
}

DateFormat eventTimestampFormat(const CalendarContext &context) {
    return DateFormat::eventTimestamp(context);
}

std::shared_ptr<const DateFormat> eventTimestampFormatFor(const CalendarContext &context) {
    if (isCurrentLocaleAndZone(context))
        return std::shared_ptr<const DateFormat>(std::shared_ptr<void>(), &eventTimestampFormat());
    return std::make_shared<const DateFormat>(eventTimestampFormat(context));
}

namespace events {

Placeholder emptyPlaceholder() {
    return {
        QStringLiteral("No events recorded yet"), QStringLiteral("list.bullet.clipboard"),
        QStringLiteral("Corvane copies appearing on or leaving the network will be logged here.")};
}

QString printSubtitle(qsizetype count) {
    return count == 1 ? QStringLiteral("1 event") : QStringLiteral("%1 events").arg(count);
}

std::vector<EventPtr> snapshot(const EventQuery &query) {
    std::vector<EventPtr> events;
    const qsizetype count = query.size();
    events.reserve(static_cast<std::size_t>(count));
    for (qsizetype row = 0; row < count; ++row)
        events.push_back(query.at(row));
    return events;
}

PrintTable printTable(std::vector<EventPtr> events, Instant generated,
                      std::shared_ptr<const DateFormat> format) {
    PrintTable table;
    table.header = {kPrintTitle, printSubtitle(static_cast<qsizetype>(events.size())), generated};
    // 476 points of columns and four 8-point gaps: the 508 points inside the padding. The
    // names give up the room, cut to one line as they are; the times keep theirs.
    table.columns = {
        {QStringLiteral("Serial#"), 60},
        {QStringLiteral("Machine"), 118, /*singleLine=*/true},
        {QStringLiteral("User"), 88, /*singleLine=*/true},
        {QStringLiteral("Start"), 105, false, /*monospacedDigits=*/true},
        {QStringLiteral("Stop"), 105, false, /*monospacedDigits=*/true},
    };
    table.fontSize = kPrintFontSize;
    table.rowCount = static_cast<qsizetype>(events.size());
    auto rows = std::make_shared<const std::vector<EventPtr>>(std::move(events));
    table.row = [rows, format = std::move(format)](qsizetype row) -> std::vector<PrintCell> {
        if (row < 0 || static_cast<std::size_t>(row) >= rows->size())
            return {};
        const LicenseEvent &event = *(*rows)[static_cast<std::size_t>(row)];
        const std::optional<Instant> stop = event.stop();
        return {{event.serialNumber()},
                {event.machine()},
                {event.user()},
                {format->format(event.start())},
                stop ? PrintCell{format->format(*stop)} : PrintCell{kOpenStop, true}};
    };
    return table;
}

QString copyText(const std::vector<EventPtr> &events, const DateFormat &format) {
    QString text = QStringLiteral("Serial#\tMachine\tUser\tStart\tStop");
    for (const EventPtr &event : events) {
        text += kLineFeed;
        text += event->serialNumber();
        text += kTab;
        text += event->machine();
        text += kTab;
        text += event->user();
        text += kTab;
        text += format.format(event->start());
        text += kTab;
        if (const std::optional<Instant> stop = event->stop())
            text += format.format(*stop);
    }
    return text;
}

ExportTable exportTable(std::vector<EventPtr> events) {
    ExportTable table;
    table.header = {QStringLiteral("Serial#"), QStringLiteral("Machine"), QStringLiteral("User"),
                    QStringLiteral("Start"), QStringLiteral("Stop")};
    table.rowCount = static_cast<qsizetype>(events.size());
    // A stop is the one field the store changes after an event is made, and it changes on the
    // main thread: the stops are taken there as plain values, the rest is read where the rows
    // are written. Holding the events keeps their names and starts alive meanwhile.
    auto source = std::make_shared<const std::vector<EventPtr>>(std::move(events));
    auto stops = std::make_shared<std::vector<double>>(source->size());
    table.take = [source, stops](qsizetype from, qsizetype to) {
        for (qsizetype row = from; row < to; ++row) {
            const auto at = static_cast<std::size_t>(row);
            (*stops)[at] = (*source)[at]->stop().value_or(std::nan(""));
        }
    };
    table.write = [source, stops](qsizetype row, CsvRecords &records) {
        const auto at = static_cast<std::size_t>(row);
        const LicenseEvent &event = *(*source)[at];
        records.text(event.serialNumber());
        records.text(event.machine());
        records.text(event.user());
        records.instant(event.start());
        if (std::isnan((*stops)[at]))
            records.empty();
        else
            records.instant((*stops)[at]);
        records.endRecord();
    };
    return table;
}

} // namespace events
} // namespace corvane
