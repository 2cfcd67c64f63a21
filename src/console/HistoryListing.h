// --history: the runs of the service record, newest first, as a table for people, CSV for
// spreadsheets and laboratory systems, or JSON Lines for scripts.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "record/RunRecord.h"
#include "record/ServiceRecord.h"

namespace qv::console {

// CsvWithByteOrderMark: the CSV after the UTF-8 byte order mark EF BB BF, which Excel
// needs to take the file for UTF-8 (without it, it reads the bytes in the system's ANSI code
// page, and "Prüfstand" shows as "PrÃ¼fstand"); RFC 4180 readers would take the mark for
// part of the first field name, so it is asked for, never implied.
enum class HistoryFormat { Table, Csv, CsvWithByteOrderMark, Json };

// Where the CSV goes: a file or a pipe gets every field exact; on a terminal a control
// character in a field is shown escaped (console/ShownText.h), since the CSV is then read
// by a person and must not drive the terminal.
enum class CsvOutput { File, Terminal };

// Reads the records at recordPaths (the default record, then the user's own; empty paths
// and repeats left out) and prints the runs that match, merged newest first; 0 when they
// could be read (an empty list included), 1 when one could not (said on err; the runs of
// the others are listed). A record that does not exist holds no runs, unless none of them
// exists. With Json, a result object last. The table always shows its fields as a person
// may read them.
int PrintHistory(const std::vector<std::string>& recordPaths, const record::HistoryFilter& filter,
                 HistoryFormat format, CsvOutput csvOutput, std::ostream& out, std::ostream& err);

// The pieces, for tests.
void PrintHistoryTable(const std::vector<record::RunRecord>& runs, std::ostream& out);
void PrintHistoryCsv(const std::vector<record::RunRecord>& runs, std::ostream& out,
                     CsvOutput output = CsvOutput::File, bool byteOrderMark = false);
void PrintHistoryJson(const std::vector<record::RunRecord>& runs, std::ostream& out);
// The header line of the CSV, without its line end: the field names in their order.
std::string HistoryCsvHeader();

}  // namespace qv::console
