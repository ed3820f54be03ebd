#pragma once

#include "ui/ViewEnvironment.h"
#include "ui/print/PrintCopyActions.h"

#include <QWidget>
#include <memory>

class QStackedWidget;
class QTableView;

namespace corvane {

struct ColumnWidth;
class DateFormat;
class PrintableDocument;
class EventQuery;
class EventsTableModel;
class ModelContainer;
class PlaceholderView;

// The Events tab: every recorded run, newest first, or a placeholder while there is none.
class EventsView final : public QWidget, public PrintCopySource {
    Q_OBJECT
public:
    EventsView(const ModelContainer &store, ViewEnvironment environment = {},
               QWidget *parent = nullptr);
    ~EventsView() override;
    Q_DISABLE_COPY_MOVE(EventsView)

    // "License Events"; both actions read the query when they run.
    std::optional<PrintCopyActions> printCopyActions() override;

    // The parts, for tests.
    const EventQuery &query() const { return *m_query; }
    EventsTableModel *model() const { return m_model; }
    QTableView *table() const { return m_table; }
    PlaceholderView *placeholderView() const { return m_placeholder; }
    bool showsPlaceholder() const;

    QString copyText() const;
    // What print() hands to the printer: the table as it is now, headed with the clock's now.
    std::unique_ptr<PrintableDocument> printableDocument() const;
    void print();
    // Asks where to save and writes the table there as it is once the file is chosen.
    void exportTable();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void showTableOrPlaceholder();
    // All five columns in the table's width while their least widths fit: the text columns
    // give way (and elide), the times never do.
    void fitColumns();
    void keepMinimumWidth(int column, int oldSize, int newSize);
    // The widest text a time column shows, with the cell's margins.
    int widestTimeCell() const;
    ColumnWidth columnWidth(int column) const;

    ViewEnvironment m_environment;
    std::shared_ptr<const DateFormat> m_format;
    EventQuery *m_query;
    EventsTableModel *m_model;
    QStackedWidget *m_stack;
    PlaceholderView *m_placeholder;
    QTableView *m_table;
    int m_timeCellWidth = 0;
    bool m_fittingColumns = false;
};

} // namespace corvane
