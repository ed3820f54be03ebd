/*
 * Shows the licences the browser currently knows, under a status bar with the browsing state and a
 * count. The LicenseBrowser holds the data, and its three signals drive the view: one updates the
 * dot and status text, one passes a diff to the list model, and one reports errors. List and error
 * changes both end in showContent(), which picks between the list and a placeholder. Copy, print
 * and export read the browser's list directly, not the rows of the model.
 */
#include "ui/current/CurrentView.h"

#include "core/LicenseBrowser.h"
#include "platform/icu/DateFormat.h"
#include "ui/Divider.h"
#include "ui/PlaceholderView.h"
#include "ui/StatusDot.h"
#include "ui/TextStyles.h"
#include "ui/current/CurrentViewModel.h"
#include "ui/current/LicenseListModel.h"
#include "ui/current/LicenseRowDelegate.h"
#include "ui/export/ExportCommand.h"
#include "ui/print/TabPrintCopy.h"
#include "ui/print/TableDocument.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace corvane {

namespace {
// The status bar's padding and spacing.
constexpr int kStatusSidePadding = 12;
constexpr int kStatusVerticalPadding = 8;
constexpr int kStatusSpacing = 8;

QLabel *plainLabel(QWidget *parent) {
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}
} // namespace

// The formats are built from m_environment because the parameter has been moved from. The
// date-and-time format is kept for copying and printing, while the list model gets one that shows
// the time of day. The placeholder starts empty and is filled by showContent() when it is needed.
CurrentView::CurrentView(LicenseBrowser &browser, ViewEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_browser(browser)
    , m_environment(std::move(environment))
    , m_firstSeenFormat(std::make_shared<const DateFormat>(
          DateFormat::abbreviatedDateTime(m_environment.calendar)))
    , m_dot(new StatusDot(this))
    , m_status(plainLabel(this))
    , m_count(plainLabel(this))
    , m_stack(new QStackedWidget(this))
    , m_placeholder(new PlaceholderView({}, m_stack))
    , m_list(new QListView(m_stack))
    , m_model(new LicenseListModel(
          std::make_shared<const DateFormat>(DateFormat::timeOfDay(m_environment.calendar)),
          this)) {
    const QFont caption = captionFont(font());
    m_status->setFont(caption);
    // Digits of equal width keep the count from shifting as its figures change.
    m_count->setFont(monospacedDigitsFont(caption));
    // A palette role and not a fixed colour, so the label follows a change of scheme.
    m_count->setForegroundRole(QPalette::PlaceholderText);

    auto *statusBar = new QWidget(this);
    auto *statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(kStatusSidePadding, kStatusVerticalPadding, kStatusSidePadding,
                                     kStatusVerticalPadding);
    statusLayout->setSpacing(kStatusSpacing);
    statusLayout->addWidget(m_dot, 0, Qt::AlignVCenter);
    statusLayout->addWidget(m_status, 0, Qt::AlignVCenter);
    // The stretch pushes the count to the right edge.
    statusLayout->addStretch(1);
    statusLayout->addWidget(m_count, 0, Qt::AlignVCenter);

    m_list->setModel(m_model);
    // A view does not take ownership of its delegate, so the list is made its parent.
    m_list->setItemDelegate(new LicenseRowDelegate(m_list));
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows wrap to the width, so their heights differ and change with it.
    m_list->setUniformItemSizes(false);
    // Lays the rows out again on each resize, which the wrapping needs to get new heights.
    m_list->setResizeMode(QListView::Adjust);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With rows of differing heights, scrolling by whole items would move in uneven jumps.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);

    m_stack->addWidget(m_placeholder);
    m_stack->addWidget(m_list);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(statusBar);
    layout->addWidget(makeDivider(this));
    layout->addWidget(m_stack, 1);

    connect(&m_browser, &LicenseBrowser::isBrowsingChanged, this, &CurrentView::showBrowsing);
    connect(&m_browser, &LicenseBrowser::licensesChanged, this, &CurrentView::showChange);
    connect(&m_browser, &LicenseBrowser::browserErrorChanged, this, &CurrentView::showContent);
    // The signals report later changes only, so the state the browser already has is loaded here
    // by hand. The model gets the full list once and is moved on by diffs after that; showCount()
    // also chooses the first page.
    showBrowsing();
    m_model->setLicenses(m_browser.licenses());
    showCount();
}

CurrentView::~CurrentView() = default;

bool CurrentView::showsPlaceholder() const {
    return m_stack->currentWidget() == m_placeholder;
}

void CurrentView::showBrowsing() {
    const bool browsing = m_browser.isBrowsing();
    m_dot->setActive(browsing);
    m_status->setText(current::statusText(browsing));
}

// The diff leads from the previous list to the one the browser holds now, so the two are handed
// over together. The count follows, and through it the choice of page.
void CurrentView::showChange(const LicenseListDiff &diff) {
    m_model->apply(m_browser.licenses(), diff);
    showCount();
}

void CurrentView::showCount() {
    m_count->setText(current::countText(m_browser.licenses().size()));
    // A changed list may have become empty or stopped being so, so the page is chosen again.
    showContent();
}

// A change of error comes straight here, since it leaves the rows and the count alone. No
// placeholder from current::placeholder means that the list is shown.
void CurrentView::showContent() {
    const std::optional<Placeholder> placeholder =
        current::placeholder(m_browser.licenses(), m_browser.browserError());
    if (placeholder) {
        // Filled before the page is switched, so that old wording does not come into view.
        m_placeholder->setPlaceholder(*placeholder);
        m_stack->setCurrentWidget(m_placeholder);
    } else {
        m_stack->setCurrentWidget(m_list);
    }
}

QString CurrentView::copyText() const {
    return current::copyText(m_browser.licenses(), *m_firstSeenFormat);
}

// Each call builds a new document from the list and the time of that moment; the caller owns it,
// and later changes in the browser call for a new one.
std::unique_ptr<PrintableDocument> CurrentView::printableDocument() const {
    return makeTableDocument(
        current::printTable(m_browser.licenses(), m_environment.clock(), *m_firstSeenFormat),
        m_environment.calendar);
}

void CurrentView::exportTable() {
    corvane::exportTab(
        *this, current::kExportFileName,
        [this] { return current::exportTable(m_browser.licenses()); }, m_environment.calendar);
}

void CurrentView::print() {
    // The temporary document lives until printTab returns.
    printTab(*this, current::kPrintTitle, *printableDocument(), m_environment.calendar);
}

std::optional<PrintCopyActions> CurrentView::printCopyActions() {
    return tabPrintCopyActions(*this, current::kPrintTitle);
}

} // namespace corvane
