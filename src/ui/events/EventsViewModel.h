#pragma once

#include "core/LicenseEvent.h"
#include "platform/icu/CalendarContext.h"
#include "platform/icu/DateFormat.h"
#include "ui/Placeholder.h"
#include "ui/export/CsvExport.h"
#include "ui/print/TableDocument.h"

#include <QString>
#include <memory>
#include <vector>

namespace corvane {

class EventQuery;

// The one format of event starts and stops on screen, in print and in copied text: two-digit
// month, day, hour (the locale's hour cycle, with AM/PM where it has 12 hours) and minute.
// Built once, on first use, for the life of the process, in the current locale and zone.
const DateFormat &eventTimestampFormat();
// The same format for a pinned locale and zone.
DateFormat eventTimestampFormat(const CalendarContext &context);
// The process's shared format when `context` is the current locale and zone, otherwise one
// made for `context` (a view whose environment pins its own).
std::shared_ptr<const DateFormat> eventTimestampFormatFor(const CalendarContext &context);

// What the Events tab shows, prints and copies, computed from its query. No widgets here.
namespace events {

inline const QString kPrintTitle = QStringLiteral("License Events");
inline const QString kExportFileName = QStringLiteral("Corvane Events.csv");
// The dash an open event shows for its stop, on screen and in print.
inline const QString kOpenStop = QStringLiteral("\u2014");

Placeholder emptyPlaceholder();
// "1 event", otherwise "N events" (also 0).
QString printSubtitle(qsizetype count);
// The events of the query in its order, as they are at this moment.
std::vector<EventPtr> snapshot(const EventQuery &query);
// The printed table of these events. Rows are formatted one at a time as the printout asks
// for them, so a long log never has all its text in memory at once.
PrintTable printTable(std::vector<EventPtr> events, Instant generated,
                      std::shared_ptr<const DateFormat> format);
// "Serial#\tMachine\tUser\tStart\tStop" and one line per event; an open event's line ends
// with a tab (an empty stop). Fields as they are, no line feed at the end.
QString copyText(const std::vector<EventPtr> &events, const DateFormat &format);
// The exported table of these events, in this order: the table's columns, Start and Stop as
// ISO 8601 times, an open event's Stop empty.
ExportTable exportTable(std::vector<EventPtr> events);

} // namespace events
} // namespace corvane
