#pragma once

#include <QString>
#include <memory>

class QPrinter;

namespace corvane {

// Where a print job goes once every one of its pages is painted. The pages are painted into a
// staging PDF first, so a job cancelled half-way reaches no destination at all.
class PrintDestination {
public:
    virtual ~PrintDestination() = default;

    // Takes the staged PDF, which holds the whole job: from then on the file is the
    // destination's to move, send or remove. False when the job could not be handed over.
    virtual bool deliver(const QString &stagedPdf) = 0;
};

// A PDF file the user chose. It is replaced in one step when the job is complete; until then
// a file of that name stays as it was.
std::unique_ptr<PrintDestination> pdfFileDestination(QString path);

// The printer the print dialog chose, with its paper, copies, sides and the dialog's options.
// The job is sent without the window waiting for the print service.
std::unique_ptr<PrintDestination> printerDestination(QPrinter &printer);

} // namespace corvane
