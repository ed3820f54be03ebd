#pragma once

#include "ui/ViewEnvironment.h"
#include "ui/print/PrintCopyActions.h"

#include <QWidget>
#include <memory>

class QLabel;
class QListView;
class QStackedWidget;

namespace corvane {

class DateFormat;
class PrintableDocument;
class LicenseBrowser;
class LicenseListModel;
struct LicenseListDiff;
class PlaceholderView;
class StatusDot;

// The Current tab: the status bar (browsing or not, and the count), then the copies
// advertised now, or a placeholder when there is none or the browser failed. It reads only
// the browser's published values, and reads them afresh for every print and copy.
class CurrentView final : public QWidget, public PrintCopySource {
    Q_OBJECT
public:
    CurrentView(LicenseBrowser &browser, ViewEnvironment environment = {},
                QWidget *parent = nullptr);
    ~CurrentView() override;
    Q_DISABLE_COPY_MOVE(CurrentView)

    // "Current Corvane Copies".
    std::optional<PrintCopyActions> printCopyActions() override;

    // The parts, for tests.
    StatusDot *statusDot() const { return m_dot; }
    QLabel *statusLabel() const { return m_status; }
    QLabel *countLabel() const { return m_count; }
    PlaceholderView *placeholderView() const { return m_placeholder; }
    QListView *list() const { return m_list; }
    LicenseListModel *model() const { return m_model; }
    bool showsPlaceholder() const;

    QString copyText() const;
    // What print() hands to the printer: the table as it is now, headed with the clock's now.
    std::unique_ptr<PrintableDocument> printableDocument() const;
    void print();
    // Asks where to save and writes the table there as it is once the file is chosen.
    void exportTable();

private:
    void showBrowsing();
    void showChange(const LicenseListDiff &diff);
    void showCount();
    void showContent();

    LicenseBrowser &m_browser;
    ViewEnvironment m_environment;
    std::shared_ptr<const DateFormat> m_firstSeenFormat;
    StatusDot *m_dot;
    QLabel *m_status;
    QLabel *m_count;
    QStackedWidget *m_stack;
    PlaceholderView *m_placeholder;
    QListView *m_list;
    LicenseListModel *m_model;
};

} // namespace corvane
