// The paper a print dialog starts on: the locale's, unless the printer has its own.
#include "ui/print/LocalePaper.h"

#include <gtest/gtest.h>
#include <string>

using namespace corvane;

namespace {

// The locale also names the test, so it may appear only once in the list and may hold only
// letters, digits and underscores.
struct LocaleCase {
    const char *locale;
    QPageSize::PageSizeId paper;
};

class LocalePaperOf : public ::testing::TestWithParam<LocaleCase> {};

TEST_P(LocalePaperOf, IsTheRegionsPaper) {
    EXPECT_EQ(localePaper(icu::Locale(GetParam().locale)).id(), GetParam().paper)
        << localePaper(icu::Locale(GetParam().locale)).name().toStdString();
}

// The language alone does not decide: en_US has Letter while en_GB has A4. The entries en and de
// carry no region and must still give Letter and A4.
INSTANTIATE_TEST_SUITE_P(
    Locales, LocalePaperOf,
    ::testing::Values(LocaleCase{"en_US", QPageSize::Letter},
                      LocaleCase{"es_US", QPageSize::Letter},
                      LocaleCase{"en_CA", QPageSize::Letter},
                      LocaleCase{"fr_CA", QPageSize::Letter},
                      LocaleCase{"es_MX", QPageSize::Letter}, LocaleCase{"en", QPageSize::Letter},
                      LocaleCase{"de_DE", QPageSize::A4}, LocaleCase{"de", QPageSize::A4},
                      LocaleCase{"en_GB", QPageSize::A4}, LocaleCase{"fr_FR", QPageSize::A4},
                      LocaleCase{"ja_JP", QPageSize::A4}, LocaleCase{"en_AU", QPageSize::A4}),
    [](const auto &param) { return std::string(param.param.locale); });

struct PrinterCase {
    const char *label;
    const char *locale;
    // A default-constructed QPageSize is invalid and stands for a printer with no paper of its
    // own.
    QPageSize printerDefault;
    QPageSize::PageSizeId expected;
};

class InitialPaper : public ::testing::TestWithParam<PrinterCase> {};

TEST_P(InitialPaper, IsThePrintersWhenItHasOneElseTheLocales) {
    EXPECT_EQ(initialPaper(icu::Locale(GetParam().locale), GetParam().printerDefault).id(),
              GetParam().expected);
}

// The two invalid sizes fall back to the locale: Letter for en_US, A4 for de_DE. The other three
// differ from the locale's paper, so a result that ignored the printer would fail.
INSTANTIATE_TEST_SUITE_P(
    Printers, InitialPaper,
    ::testing::Values(
        PrinterCase{"NoPrinterUS", "en_US", QPageSize(), QPageSize::Letter},
        PrinterCase{"NoPrinterDE", "de_DE", QPageSize(), QPageSize::A4},
        PrinterCase{"A4PrinterUS", "en_US", QPageSize(QPageSize::A4), QPageSize::A4},
        PrinterCase{"LetterPrinterDE", "de_DE", QPageSize(QPageSize::Letter), QPageSize::Letter},
        PrinterCase{"LegalPrinterUS", "en_US", QPageSize(QPageSize::Legal), QPageSize::Legal}),
    [](const auto &param) { return std::string(param.param.label); });

} // namespace
