#pragma once

#include "platform/icu/CalendarContext.h"
#include "ui/print/PrintHeader.h"
#include "ui/print/PrintableDocument.h"
#include "ui/usage/UsageCharts.h"

#include <memory>
#include <optional>

namespace corvane {

// The Usage charts as printable content: for the printout a PrintHeader ("Time unit: …")
// and then the charts, inside padding; for the copied picture the bare stack of charts. The
// charts take the whole width they are laid out at, and a page never ends inside a chart.
std::unique_ptr<PrintableDocument>
makeUsagePrintDocument(std::shared_ptr<const UsageChartSet> charts, Instant generated,
                       const CalendarContext &calendar = CalendarContext());
std::unique_ptr<PrintableDocument>
makeUsageCopyDocument(std::shared_ptr<const UsageChartSet> charts,
                      const CalendarContext &calendar = CalendarContext());

} // namespace corvane
