/*
 * Checks that a row's size hint does not depend on what the delegate measured earlier. One
 * long-lived delegate and a new one for each question are asked about the same rows in several
 * fonts and widths, and their answers must agree. Afterwards the text of a row is replaced, and
 * the long-lived delegate must report a greater height.
 */
#include "ui/current/LicenseRowDelegate.h"

#include "events_fixtures.h"
#include "platform/icu/DateFormat.h"
#include "ui/current/LicenseListModel.h"

#include <QListView>
#include <QStyleOptionViewItem>
#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::tabs_test;

namespace {

// A row's size, asked of a delegate that has seen other rows, widths and fonts before, is the
// size a delegate that sees it for the first time gives.
TEST(LicenseRowDelegateTest, ARemeasuredRowHasTheSizeOfAFreshMeasure) {
    LicenseListModel model(
        std::make_shared<const DateFormat>(DateFormat::timeOfDay(newYorkEnglish())));
    const Instant afternoon = newYork(2025, 3, 2, 14, 5);
    // One short row and one with 60 unbroken letters, so that the two need different room at the
    // same width.
    model.setLicenses(
        {{u8("1 (ann on Studio)"), u8("1 (ann on Studio)"), u8("1"), u8("ann"), u8("Studio"),
          afternoon},
         {u8("2 (bob on Lab) ") + QString(60, u'w'), u8("2 (bob on Lab) ") + QString(60, u'w'),
          u8("2"), u8("bob"), u8("Lab"), afternoon}});
    QListView view;
    view.setModel(&model);
    LicenseRowDelegate seasoned(&view);

    QFont big = view.font();
    big.setPointSizeF(big.pointSizeF() * 2);
    // The second round repeats the same 12 combinations of font, width and row, so the long-lived
    // delegate answers again for each after the others have come between.
    for (int round = 0; round < 2; ++round) {
        for (const QFont &font : {view.font(), big}) {
            for (const int width : {120, 300, 800}) {
                for (int row = 0; row < model.rowCount(); ++row) {
                    QStyleOptionViewItem option;
                    option.initFrom(&view);
                    option.font = font;
                    // Set after initFrom, which fills the rectangle from the view and would
                    // overwrite the width.
                    option.rect = QRect(0, 0, width, 10);
                    const QModelIndex index = model.index(row);
                    LicenseRowDelegate fresh(&view);
                    EXPECT_EQ(seasoned.sizeHint(option, index), fresh.sizeHint(option, index))
                        << "round " << round << " width " << width << " row " << row;
                }
            }
        }
    }

    // A row whose texts change is measured anew.
    QStyleOptionViewItem option;
    option.initFrom(&view);
    option.rect = QRect(0, 0, 300, 10);
    // Measured before the text changes, so the delegate has already seen this row number at this
    // width and font. Only the text differs in the second question.
    const QSize shortRow = seasoned.sizeHint(option, model.index(0));
    model.setLicenses({{u8("1 (ann on Studio) ") + QString(60, u'w'),
                        u8("1 (ann on Studio) ") + QString(60, u'w'), u8("1"), u8("ann"),
                        u8("Studio"), afternoon}});
    EXPECT_GT(seasoned.sizeHint(option, model.index(0)).height(), shortRow.height());
}

} // namespace
