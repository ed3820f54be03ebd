/*
 * Puts the reset button between two equal stretches, which keep it centred at any width. The bar
 * belongs to the given parent and the button to the bar.
 */
#include "ui/ResetBar.h"

#include "ui/ResetDatabaseButton.h"

#include <QHBoxLayout>
#include <QWidget>

namespace corvane {

namespace {
constexpr int kVerticalPadding = 12;
} // namespace

QWidget *makeResetBar(LicenseBrowser &browser, QWidget *parent) {
    auto *bar = new QWidget(parent);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, kVerticalPadding, 0, kVerticalPadding);
    layout->addStretch(1);
    layout->addWidget(new ResetDatabaseButton(browser, bar));
    layout->addStretch(1);
    return bar;
}

} // namespace corvane
