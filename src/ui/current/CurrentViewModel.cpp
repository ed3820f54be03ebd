/*
 * Turns the browser's published copies into the texts, the placeholder and the print and export
 * tables of the Current tab. The functions work from their arguments and keep no state between
 * calls. Both tables move their list into a shared constant vector held by a row callback, so
 * cells are made when a row is asked for, even after the function has returned.
 */
#include "ui/current/CurrentViewModel.h"

#include "platform/icu/DateFormat.h"

#include <memory>

namespace corvane::current {

namespace {
constexpr qreal kPrintFontSize = 11;
const QChar kTab = u'\t';
const QChar kLineFeed = u'\n';
} // namespace

QString statusText(bool isBrowsing) {
    return isBrowsing ? QStringLiteral("Monitoring _corvane._tcp")
                      : QStringLiteral("Not monitoring");
}

QString countText(std::size_t count) {
    return count == 1 ? QStringLiteral("1 copy") : QStringLiteral("%1 copies").arg(count);
}

std::optional<Placeholder> placeholder(const std::vector<DiscoveredLicense> &licenses,
                                       const std::optional<QString> &browserError) {
    // What counts is that an error is present, not what it says: one with an empty text still
    // brings up this panel.
    if (browserError)
        return Placeholder{QStringLiteral("Browser error"),
                           QStringLiteral("exclamationmark.triangle"), *browserError};
    if (licenses.empty())
        return Placeholder{QStringLiteral("No Corvane copies detected"),
                           QStringLiteral("magnifyingglass"),
                           QStringLiteral("Waiting for advertisements on the local network. Make "
                                          "sure other copies are running and have granted Local "
                                          "Network access.")};
    return std::nullopt;
}

QString printSubtitle(std::size_t count) {
    return count == 1 ? QStringLiteral("1 copy on the network")
                      : QStringLiteral("%1 copies on the network").arg(count);
}

PrintTable printTable(std::vector<DiscoveredLicense> licenses, Instant generated,
                      const DateFormat &firstSeenFormat) {
    PrintTable table;
    // The subtitle here and rowCount below read the size of the list, so both must come before it
    // is moved away.
    table.header = {kPrintTitle, printSubtitle(licenses.size()), generated};
    // 492 points of columns and two 8-point gaps: the 508 points inside the padding.
    table.columns = {
        {QStringLiteral("Serial"), 65},
        {QStringLiteral("Name"), 287, /*singleLine=*/true},
        {QStringLiteral("First Seen"), 140},
    };
    table.fontSize = kPrintFontSize;
    table.rowCount = static_cast<qsizetype>(licenses.size());
    // The rows are the list as it was when printing began, whatever the browser publishes
    // while the print dialog is open.
    auto rows = std::make_shared<const std::vector<DiscoveredLicense>>(std::move(licenses));
    // The format is captured by value, so the callback does not depend on the caller's reference
    // living as long as the table.
    table.row = [rows, firstSeenFormat](qsizetype row) -> std::vector<PrintCell> {
        // With 3 copies, rows 0 to 2 give three cells, while -1 and 3 give none.
        if (row < 0 || static_cast<std::size_t>(row) >= rows->size())
            return {};
        const DiscoveredLicense &license = (*rows)[static_cast<std::size_t>(row)];
        return {{license.serialNumber},
                {license.displayName},
                {firstSeenFormat.format(license.firstSeen)}};
    };
    return table;
}

QString copyText(const std::vector<DiscoveredLicense> &licenses,
                 const DateFormat &firstSeenFormat) {
    QString text = QStringLiteral("Serial\tName\tFirst Seen");
    for (const DiscoveredLicense &license : licenses) {
        // The line feed goes before a row, not after it: two copies make three lines with two line
        // feeds, and an empty list leaves just the heading.
        text += kLineFeed;
        text += license.serialNumber;
        text += kTab;
        text += license.displayName;
        text += kTab;
        text += firstSeenFormat.format(license.firstSeen);
    }
    return text;
}

ExportTable exportTable(std::vector<DiscoveredLicense> licenses) {
    ExportTable table;
    table.header = {QStringLiteral("Serial"), QStringLiteral("Name"), QStringLiteral("First Seen")};
    table.rowCount = static_cast<qsizetype>(licenses.size());
    // Plain values already: the list as it was when the export began.
    auto rows = std::make_shared<const std::vector<DiscoveredLicense>>(std::move(licenses));
    // The row indexes the vector directly, so it must lie between 0 and rowCount - 1. The values
    // must follow the order of table.header.
    table.write = [rows](qsizetype row, CsvRecords &records) {
        const DiscoveredLicense &license = (*rows)[static_cast<std::size_t>(row)];
        records.text(license.serialNumber);
        records.text(license.displayName);
        records.instant(license.firstSeen);
        records.endRecord();
    };
    return table;
}

} // namespace corvane::current
