#pragma once

#include "ui/ViewEnvironment.h"
#include "ui/print/PrintCopyActions.h"

#include <QWidget>

namespace corvane {

class LicenseBrowser;
class ModelContainer;
class PlaceholderView;

// The History tab in its first form: the empty-store panel and the reset control. The
// session history take the panel's place later; until then there is nothing to print or copy.
class HistoryView final : public QWidget, public PrintCopySource {
    Q_OBJECT
public:
    HistoryView(LicenseBrowser &browser, const ModelContainer &store,
                ViewEnvironment environment = {}, QWidget *parent = nullptr);

    std::optional<PrintCopyActions> printCopyActions() override { return std::nullopt; }

    PlaceholderView *placeholderView() const { return m_placeholder; }

private:
    LicenseBrowser &m_browser;
    const ModelContainer &m_store;
    ViewEnvironment m_environment;
    PlaceholderView *m_placeholder;
};

} // namespace corvane
