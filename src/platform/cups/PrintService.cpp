#include "platform/cups/PrintService.h"

#include <QFile>
#include <QThreadPool>
#include <cups/cups.h>

namespace corvane {

namespace {

void send(const PrintServiceJob &job) {
    std::vector<cups_option_t> options;
    options.reserve(job.options.size());
    for (const auto &[name, value] : job.options) {
        // libcups takes non-const strings but only reads them.
        options.push_back(
            {const_cast<char *>(name.constData()), const_cast<char *>(value.constData())});
    }
    const QByteArray printer = job.printer.toLocal8Bit();
    const QByteArray file = QFile::encodeName(job.file);
    const QByteArray title = job.title.toUtf8();
    cupsPrintFile(printer.constData(), file.constData(), title.constData(),
                  static_cast<int>(options.size()), options.empty() ? nullptr : options.data());
}

} // namespace

void submitPrintJob(PrintServiceJob job) {
    // The application waits for the pool's threads before it ends, so a job being sent is
    // never cut off by Quit.
    QThreadPool::globalInstance()->start([job = std::move(job)] {
        send(job);
        QFile::remove(job.file);
    });
}

} // namespace corvane
