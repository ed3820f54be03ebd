/*
 * Draws the tab from snapshots of the view model and sends the user's choices back to it. A choice
 * in a menu or a click on the header changes the view model first and then calls redraw(), which
 * takes one HistoryScreen and fills the menus, the table and the placeholder from it. Store
 * signals take the same path, gathered by a CoalescedRefresh, but are drawn only while the tab is
 * visible. The widgets keep no selection or sort order of their own that counts: whatever they
 * show is set again from the snapshot.
 */
#include "ui/history/HistoryView.h"

#include "core/ModelContainer.h"
#include "ui/CoalescedRefresh.h"
#include "ui/Divider.h"
#include "ui/PlaceholderView.h"
#include "ui/ReportTable.h"
#include "ui/ResetBar.h"
#include "ui/TextStyles.h"
#include "ui/export/ExportCommand.h"
#include "ui/history/HistoryTableModel.h"
#include "ui/print/TabPrintCopy.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace corvane {

namespace {
constexpr int kBarHorizontalPadding = 12;
constexpr int kBarVerticalPadding = 8;
constexpr int kMenuSpacing = 12;
constexpr int kLabelSpacing = 4;
// Sessions and Total Time keep their ideal widths; User and Machine share the rest.
constexpr int kSessionsWidth = 65;
constexpr int kTotalTimeWidth = 90;
// The Range menu lists the current periods, then the specific ones, as two sections.
constexpr int kCurrentPeriodCount = 4;

QLabel *plainLabel(const QString &text, QWidget *parent) {
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// A menu at its natural size, never stretched.
QComboBox *makeMenu(QWidget *parent) {
    auto *menu = new QComboBox(parent);
    menu->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    menu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return menu;
}

// One menu with its title before it.
QWidget *labelled(QLabel *title, QComboBox *menu, QWidget *parent) {
    auto *box = new QWidget(parent);
    auto *layout = new QHBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kLabelSpacing);
    // The buddy ties the title to its menu, which lets assistive tools name the menu by it.
    title->setBuddy(menu);
    // Adding the label and the menu to this layout makes the box their parent in place of the one
    // they were created with. Hiding the box therefore hides both, which showSpecificMenu() relies
    // on when it goes through the label's parentWidget().
    layout->addWidget(title);
    layout->addWidget(menu);
    return box;
}
} // namespace

// The view model is built from the member m_environment, not from the parameter, which has been
// moved from by then. So m_environment has to stay declared before m_viewModel.
HistoryView::HistoryView(LicenseBrowser &browser, const ModelContainer &store,
                         ViewEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_browser(browser)
    , m_store(store)
    , m_environment(std::move(environment))
    , m_viewModel(store, m_environment) {
    QWidget *topBar = makeTopBar();
    m_stack = new QStackedWidget(this);
    m_placeholder = new PlaceholderView(history::noHistoryPlaceholder(), m_stack);
    m_table = new QTableView(m_stack);
    m_tableModel = new HistoryTableModel(this);
    setUpTable();
    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_table);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(topBar);
    layout->addWidget(makeDivider(this));
    layout->addWidget(m_stack, 1);
    layout->addWidget(makeDivider(this));
    layout->addWidget(makeResetBar(m_browser, this));

    // One result set can insert or close thousands of events, one signal each: they are taken
    // together, once control is back in the event loop.
    m_storeChanges = new CoalescedRefresh([this] { applyStoreChanges(); }, this);
    connect(&m_store, &ModelContainer::eventInserted, m_storeChanges, &CoalescedRefresh::schedule);
    connect(&m_store, &ModelContainer::eventsInserted, m_storeChanges, &CoalescedRefresh::schedule);
    connect(&m_store, &ModelContainer::eventChanged, m_storeChanges, &CoalescedRefresh::schedule);
    connect(&m_store, &ModelContainer::emptied, m_storeChanges, &CoalescedRefresh::schedule);
    connect(&m_store, &ModelContainer::replaced, m_storeChanges, &CoalescedRefresh::schedule);
    connect(&m_store, &ModelContainer::watchedSpansChanged, m_storeChanges,
            &CoalescedRefresh::schedule);
    // Needs all the parts above to exist. The initial serial is picked later, in showEvent().
    redraw();
}

HistoryView::~HistoryView() = default;

QWidget *HistoryView::makeTopBar() {
    auto *bar = new QWidget(this);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(kBarHorizontalPadding, kBarVerticalPadding, kBarHorizontalPadding,
                               kBarVerticalPadding);

    m_noSessions = plainLabel(history::kNoSessionsText, bar);
    m_noSessions->setFont(captionFont(m_noSessions->font()));
    // Kept for m_watched below as well, so both captions have the same secondary colour.
    QPalette palette = m_noSessions->palette();
    palette.setColor(QPalette::WindowText, secondaryTextColor(palette));
    m_noSessions->setPalette(palette);

    m_menus = new QWidget(bar);
    auto *menus = new QHBoxLayout(m_menus);
    menus->setContentsMargins(0, 0, 0, 0);
    menus->setSpacing(kMenuSpacing);
    m_serialMenu = makeMenu(m_menus);
    m_rangeMenu = makeMenu(m_menus);
    // The separator takes up a position of its own: after four current periods it sits at index 4
    // and the first specific range at 5. Each item therefore carries its range as data, and
    // chooseRange() and showMenus() go by that data, not by the position.
    for (const PrimaryRange range : allPrimaryRanges) {
        if (range == PrimaryRange::specificYear)
            m_rangeMenu->insertSeparator(kCurrentPeriodCount);
        m_rangeMenu->addItem(menuLabel(range), static_cast<int>(range));
    }
    m_specificMenu = makeMenu(m_menus);
    m_specificLabel = plainLabel(QString(), m_menus);
    menus->addWidget(
        labelled(plainLabel(QStringLiteral("Serial"), m_menus), m_serialMenu, m_menus));
    menus->addWidget(labelled(plainLabel(QStringLiteral("Range"), m_menus), m_rangeMenu, m_menus));
    menus->addWidget(labelled(m_specificLabel, m_specificMenu, m_menus));

    m_watched = plainLabel(QString(), bar);
    m_watched->setFont(captionFont(m_watched->font()));
    m_watched->setPalette(palette);

    layout->addWidget(m_noSessions, 0, Qt::AlignVCenter);
    layout->addWidget(m_menus, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    layout->addWidget(m_watched, 0, Qt::AlignVCenter);

    // `activated` is the user's choice only; the redraws set the menus without it.
    connect(m_serialMenu, &QComboBox::activated, this, &HistoryView::chooseSerial);
    connect(m_rangeMenu, &QComboBox::activated, this, &HistoryView::chooseRange);
    connect(m_specificMenu, &QComboBox::activated, this, &HistoryView::chooseSpecific);
    return bar;
}

void HistoryView::setUpTable() {
    // The model goes in first, because the resize modes set below for single columns need the
    // header to have those sections already.
    m_table->setModel(m_tableModel);
    // The view model sorts; the header only reports clicks and shows the first comparator.
    setUpReportTable(*m_table);
    m_table->setFocusPolicy(Qt::NoFocus);

    QHeaderView *columns = m_table->horizontalHeader();
    columns->setSectionsClickable(true);
    columns->setSortIndicatorShown(true);
    columns->setHighlightSections(false);
    columns->setStretchLastSection(false);
    // With 755 pixels to fill, Sessions and Total Time take 65 + 90 = 155 and these two get 300
    // each.
    columns->setSectionResizeMode(static_cast<int>(HistoryColumn::user), QHeaderView::Stretch);
    columns->setSectionResizeMode(static_cast<int>(HistoryColumn::machine), QHeaderView::Stretch);
    columns->setSectionResizeMode(static_cast<int>(HistoryColumn::sessions), QHeaderView::Fixed);
    columns->setSectionResizeMode(static_cast<int>(HistoryColumn::totalTime), QHeaderView::Fixed);
    columns->resizeSection(static_cast<int>(HistoryColumn::sessions), kSessionsWidth);
    columns->resizeSection(static_cast<int>(HistoryColumn::totalTime), kTotalTimeWidth);
    connect(columns, &QHeaderView::sectionClicked, this, &HistoryView::sortBy);
}

bool HistoryView::showsPlaceholder() const {
    return m_stack->currentWidget() == m_placeholder;
}

void HistoryView::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Each time the tab comes on screen.
    m_viewModel.selectInitialSerial();
    // Comes after the choice of serial, which it shows, and catches up with store changes that
    // applyStoreChanges() left undrawn while the tab was hidden.
    redraw();
}

void HistoryView::applyStoreChanges() {
    // Told of changes even while the tab is hidden, so that its serials and selection stay
    // current. The result is not used: a new event of a known serial returns false and can still
    // change the rows.
    m_viewModel.eventsChanged();
    // A hidden tab is redrawn when it comes on screen again.
    if (isVisible())
        redraw();
}

void HistoryView::redraw() {
    // Not const, because showContent() moves the rows out of it into the table model; nothing may
    // read them from the snapshot after that.
    HistoryScreen screen = m_viewModel.screen();
    showMenus(screen);
    showContent(screen);
}

void HistoryView::showMenus(const HistoryScreen &screen) {
    const bool empty = screen.serials.empty();
    m_noSessions->setVisible(empty);
    m_menus->setVisible(!empty);

    if (screen.serials != m_shownSerials) {
        const QSignalBlocker blocker(m_serialMenu);
        m_serialMenu->clear();
        QStringList items;
        items.reserve(static_cast<qsizetype>(screen.serials.size()));
        for (const QString &serial : screen.serials)
            items.append(serial);
        m_serialMenu->addItems(items);
        // Has to match the menu's items position by position, since chooseSerial() turns an index
        // into a serial through this list.
        m_shownSerials = screen.serials;
    }
    // An index of -1 leaves the menu without a current item, for no selection or for a serial that
    // is not in the list.
    int serialIndex = -1;
    if (screen.selectedSerial) {
        const auto found =
            std::find(m_shownSerials.begin(), m_shownSerials.end(), *screen.selectedSerial);
        if (found != m_shownSerials.end())
            serialIndex = static_cast<int>(found - m_shownSerials.begin());
    }
    {
        const QSignalBlocker blocker(m_serialMenu);
        m_serialMenu->setCurrentIndex(serialIndex);
    }
    {
        const QSignalBlocker blocker(m_rangeMenu);
        m_rangeMenu->setCurrentIndex(m_rangeMenu->findData(static_cast<int>(screen.primaryRange)));
    }
    showSpecificMenu(screen.specificMenu);
}

void HistoryView::showSpecificMenu(const std::optional<HistorySpecificMenu> &menu) {
    m_specificLabel->parentWidget()->setVisible(menu.has_value());
    if (!menu) {
        // Without a remembered menu chooseSpecific() does nothing, and the next specific range
        // fills the menu afresh.
        m_shownSpecific.reset();
        return;
    }
    const QSignalBlocker blocker(m_specificMenu);
    // The title needs no comparison of its own, as the view model derives it from the kind.
    if (!m_shownSpecific || m_shownSpecific->kind != menu->kind ||
        m_shownSpecific->items != menu->items) {
        m_specificLabel->setText(menu->title);
        m_specificMenu->clear();
        for (const QString &item : menu->items)
            m_specificMenu->addItem(item);
    }
    m_specificMenu->setCurrentIndex(menu->current);
    // Replaced even when the items read the same, because the years or starts behind them may
    // differ. After a change of time zone, for instance, the same month names can stand for other
    // instants, and chooseSpecific() must pass on the current ones.
    m_shownSpecific = menu;
}

void HistoryView::showContent(HistoryScreen &screen) {
    m_watched->setText(screen.watchedText.value_or(QString()));
    m_watched->setVisible(screen.watchedText.has_value());
    QHeaderView *columns = m_table->horizontalHeader();
    // A click can already have moved the header's own arrow, so it is set from the view model each
    // time. Section -1 shows no arrow at all.
    if (screen.sortColumn)
        columns->setSortIndicator(static_cast<int>(*screen.sortColumn),
                                  screen.sortDirection == SortDirection::reverse
                                      ? Qt::DescendingOrder
                                      : Qt::AscendingOrder);
    else
        columns->setSortIndicator(-1, Qt::AscendingOrder);

    // The snapshot has no rows whenever it has a placeholder, so the table behind a placeholder is
    // emptied too.
    m_tableModel->setRows(std::move(screen.rows));
    if (screen.placeholder) {
        if (m_placeholder->placeholder() != *screen.placeholder)
            m_placeholder->setPlaceholder(*screen.placeholder);
        m_stack->setCurrentWidget(m_placeholder);
    } else {
        m_stack->setCurrentWidget(m_table);
    }
}

void HistoryView::chooseSerial(int index) {
    // The index is looked up in the list the menu shows, not in the store, which may have changed
    // since the last redraw. The user gets the serial that was on screen.
    if (index < 0 || static_cast<std::size_t>(index) >= m_shownSerials.size())
        return;
    m_viewModel.setSelectedSerial(m_shownSerials[static_cast<std::size_t>(index)]);
    redraw();
}

void HistoryView::chooseRange(int index) {
    const QVariant range = m_rangeMenu->itemData(index);
    // The separator has no range as its data, so it stops here, as does an index outside the menu.
    if (!range.isValid())
        return;
    m_viewModel.setPrimaryRange(static_cast<PrimaryRange>(range.toInt()));
    redraw();
}

void HistoryView::chooseSpecific(int index) {
    if (!m_shownSpecific)
        return;
    // The menu goes along with the index because the index has a meaning only within the lists
    // that were shown.
    m_viewModel.chooseSpecific(*m_shownSpecific, index);
    redraw();
}

void HistoryView::sortBy(int column) {
    if (column < 0 || column >= kHistoryColumnCount)
        return;
    m_viewModel.sortByColumn(static_cast<HistoryColumn>(column));
    redraw();
}

std::unique_ptr<PrintableDocument> HistoryView::printableDocument() const {
    return makeTableDocument(m_viewModel.printTable(), m_environment.calendar);
}

void HistoryView::exportTable() {
    // The lambda captures this tab, which exportTab() also makes the receiver of the dialog's
    // signal, so it is not called once the tab is gone.
    corvane::exportTab(
        *this, history::kExportFileName, [this] { return m_viewModel.exportTable(); },
        m_environment.calendar);
}

void HistoryView::print() {
    // The document is a temporary that lives until printTab() returns, so nothing may hold on to
    // it beyond that call.
    printTab(*this, m_viewModel.printTitle(), *printableDocument(), m_environment.calendar);
}

std::optional<PrintCopyActions> HistoryView::printCopyActions() {
    return tabPrintCopyActions(*this, m_viewModel.printTitle());
}

} // namespace corvane
