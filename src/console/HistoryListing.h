// --history: the runs of the service record, newest first, as a table for people, CSV for
// spreadsheets and laboratory systems, or JSON Lines for scripts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "record/RunRecord.h"
#include "record/ServiceRecord.h"

namespace qv::app {

enum class HistoryFormat { Table, Csv, Json };

// Reads the record at recordPath and prints the runs that match; 0 when it could be read
// (an empty list included), 1 when not (said on err). With Json, a result object last.
int PrintHistory(const std::string& recordPath, const record::HistoryFilter& filter,
                 HistoryFormat format, std::ostream& out, std::ostream& err);

// The pieces, for tests.
void PrintHistoryTable(const std::vector<record::RunRecord>& runs, std::ostream& out);
void PrintHistoryCsv(const std::vector<record::RunRecord>& runs, std::ostream& out);
void PrintHistoryJson(const std::vector<record::RunRecord>& runs, std::ostream& out);
// The header line of the CSV, without its line end: the field names in their order.
std::string HistoryCsvHeader();

}  // namespace qv::app
