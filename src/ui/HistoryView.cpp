/*
 * Lays out a fixed empty-state panel above a divider and the reset bar. The browser and the store
 * are kept by reference, so both must outlive the view.
 */
#include "ui/HistoryView.h"

#include "ui/Divider.h"
#include "ui/PlaceholderView.h"
#include "ui/ResetBar.h"

#include <QFrame>
#include <QVBoxLayout>

namespace corvane {

HistoryView::HistoryView(LicenseBrowser &browser, const ModelContainer &store,
                         ViewEnvironment environment, QWidget *parent)
    : QWidget(parent)
    , m_browser(browser)
    , m_store(store)
    , m_environment(std::move(environment))
    , m_placeholder(new PlaceholderView(
          {QStringLiteral("No history yet"), QStringLiteral("clock.arrow.circlepath"),
           QStringLiteral(
               "Sessions will appear here once Corvane copies have been observed on the network.")},
          this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Only the panel has a stretch factor, so it takes the spare height and the bar stays at the
    // bottom.
    layout->addWidget(m_placeholder, 1);
    layout->addWidget(makeDivider(this));
    layout->addWidget(makeResetBar(m_browser, this));
}

} // namespace corvane
