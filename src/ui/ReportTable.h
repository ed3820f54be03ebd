#pragma once

class QTableView;

namespace corvane {

// Sets up a table that only shows rows: no selection and no focus frame on a cell, no sorting
// by the view itself, one line per cell, no row numbers, and fixed row heights, so that the
// view never measures rows and a million of them cost nothing until they scroll into sight.
void setUpReportTable(QTableView &table);

} // namespace corvane
