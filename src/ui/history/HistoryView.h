#pragma once

#include "ui/ViewEnvironment.h"
#include "ui/history/HistoryViewModel.h"
#include "ui/print/PrintCopyActions.h"

#include <QString>
#include <QWidget>
#include <memory>
#include <vector>

class QComboBox;
class QLabel;
class QStackedWidget;
class QTableView;

namespace corvane {

class CoalescedRefresh;
class HistoryTableModel;
class LicenseBrowser;
class ModelContainer;
class PlaceholderView;
class PrintableDocument;

// The History tab: for one serial number, who ran it on which machine, how often and for how
// long within a chosen period. A thin widget over HistoryViewModel: the top bar's menus, the
// placeholders or the sortable table, and the reset control. Every change of the store, the
// menus or the sort order redraws it from the view model.
class HistoryView final : public QWidget, public PrintCopySource {
    Q_OBJECT
public:
    HistoryView(LicenseBrowser &browser, const ModelContainer &store,
                ViewEnvironment environment = {}, QWidget *parent = nullptr);
    ~HistoryView() override;
    Q_DISABLE_COPY_MOVE(HistoryView)

    // "License History" (with the serial while one is selected); both actions read the store
    // when they run.
    std::optional<PrintCopyActions> printCopyActions() override;

    QString copyText() const { return m_viewModel.copyText(); }
    // What print() hands to the printer: the table as it is now, headed with the clock's now.
    std::unique_ptr<PrintableDocument> printableDocument() const;
    void print();
    // Asks where to save and writes the table there as it is once the file is chosen.
    void exportTable();

    // Recomputes everything shown from the store, the selection and the clock.
    void redraw();

    // The parts, for tests and benchmarks.
    HistoryViewModel &viewModel() { return m_viewModel; }
    const HistoryViewModel &viewModel() const { return m_viewModel; }
    HistoryTableModel *model() const { return m_tableModel; }
    QTableView *table() const { return m_table; }
    PlaceholderView *placeholderView() const { return m_placeholder; }
    QComboBox *serialMenu() const { return m_serialMenu; }
    QComboBox *rangeMenu() const { return m_rangeMenu; }
    QComboBox *specificMenu() const { return m_specificMenu; }
    QLabel *noSessionsLabel() const { return m_noSessions; }
    QLabel *watchedLabel() const { return m_watched; }
    bool showsPlaceholder() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeTopBar();
    void setUpTable();
    void applyStoreChanges();
    void showMenus(const HistoryScreen &screen);
    void showSpecificMenu(const std::optional<HistorySpecificMenu> &menu);
    void showContent(HistoryScreen &screen);
    void chooseSerial(int index);
    void chooseRange(int index);
    void chooseSpecific(int index);
    void sortBy(int column);

    LicenseBrowser &m_browser;
    const ModelContainer &m_store;
    ViewEnvironment m_environment;
    HistoryViewModel m_viewModel;

    QLabel *m_noSessions = nullptr;
    QLabel *m_watched = nullptr;
    QWidget *m_menus = nullptr;
    QComboBox *m_serialMenu = nullptr;
    QComboBox *m_rangeMenu = nullptr;
    QLabel *m_specificLabel = nullptr;
    QComboBox *m_specificMenu = nullptr;
    QStackedWidget *m_stack = nullptr;
    PlaceholderView *m_placeholder = nullptr;
    QTableView *m_table = nullptr;
    HistoryTableModel *m_tableModel = nullptr;

    // What the menus hold now, so a redraw refills them only when their items changed.
    std::vector<QString> m_shownSerials;
    std::optional<HistorySpecificMenu> m_shownSpecific;
    CoalescedRefresh *m_storeChanges = nullptr;
};

} // namespace corvane
