#pragma once

#include "core/DiscoveredLicense.h"
#include "platform/Clock.h"
#include "ui/Placeholder.h"
#include "ui/export/CsvExport.h"
#include "ui/print/TableDocument.h"

#include <QString>
#include <optional>
#include <vector>

namespace corvane {

class DateFormat;

// What the Current tab shows, prints and copies, computed from the browser's published
// values alone. No widgets here.
namespace current {

inline const QString kPrintTitle = QStringLiteral("Current Corvane Copies");
inline const QString kExportFileName = QStringLiteral("Corvane Current.csv");

// "Monitoring _corvane._tcp" or "Not monitoring".
QString statusText(bool isBrowsing);
// "1 copy", otherwise "N copies" (also 0).
QString countText(std::size_t count);
// The panel shown instead of the list, or none when the list is shown. A browser error
// wins over everything, even with copies listed.
std::optional<Placeholder> placeholder(const std::vector<DiscoveredLicense> &licenses,
                                       const std::optional<QString> &browserError);
// "1 copy on the network", otherwise "N copies on the network".
QString printSubtitle(std::size_t count);
// The printed table of these copies, in their order; `firstSeenFormat` is the abbreviated
// date with the shortened time.
PrintTable printTable(std::vector<DiscoveredLicense> licenses, Instant generated,
                      const DateFormat &firstSeenFormat);
// "Serial\tName\tFirst Seen" and one line per copy; fields as they are, no line feed at
// the end.
QString copyText(const std::vector<DiscoveredLicense> &licenses, const DateFormat &firstSeenFormat);
// The exported table of these copies, in their order: the copied text's columns, First Seen as
// an ISO 8601 time.
ExportTable exportTable(std::vector<DiscoveredLicense> licenses);

} // namespace current
} // namespace corvane
