/*
 * Supplies the mirror tests' entry point through a macro; those tests pump Qt events.
 */
#include "TestMain.h"

CORVANE_QT_TEST_MAIN()
