#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <vector>

namespace corvane {

// One job for a printer of the system's print service (CUPS): a PDF file holding every page,
// and what the printer is told with it.
struct PrintServiceJob {
    QString printer; // the printer's name, without an instance ("name/instance")
    QString title;
    QString file;
    std::vector<std::pair<QByteArray, QByteArray>> options; // name and value, in order
};

// Sends the job to the print service and then removes the file. It runs on a thread of the
// global pool: talking to the print server is a round trip the window never waits for. A
// job that cannot be sent is dropped, as the print service itself would report it.
void submitPrintJob(PrintServiceJob job);

} // namespace corvane
