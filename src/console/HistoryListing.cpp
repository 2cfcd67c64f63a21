#include "console/HistoryListing.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>

#include "console/ConsoleView.h"
#include "console/ExitCodes.h"
#include "console/JsonLine.h"
#include "console/ConsoleOutcome.h"
#include "console/ConsoleSink.h"
#include "console/ResultLine.h"
#include "console/ShownText.h"
#include "image/NativePath.h"
#include "record/RunColumns.h"

namespace qv::console {

namespace {

using record::RunRecord;

std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

// One field of a run for the CSV and the JSON object: the record's id, then each of the
// record's columns in its order, as text (a number in digits, empty for none).
struct Field {
  const char* name;
  bool number;  // JSON: a number (or null when empty) rather than a text
  std::string text;
};

std::vector<Field> FieldsOf(const RunRecord& run) {
  std::vector<Field> fields{{"id", true, std::to_string(run.id)}};
  for (const record::RunColumn& column : record::RunColumns()) {
    const QVariant value = column.get(run);
    Field field{column.name, false, {}};
    switch (column.kind) {
      case record::RunColumn::Kind::Text:
        field.text = value.toString().toStdString();
        break;
      case record::RunColumn::Kind::Bytes:
        // As received: the CSV keeps the bytes, JSON escapes what is not UTF-8.
        field.text = value.toByteArray().toStdString();
        break;
      case record::RunColumn::Kind::Integer:
        field.number = true;
        if (!value.isNull()) field.text = std::to_string(value.toLongLong());
        break;
      case record::RunColumn::Kind::Real:
        field.number = true;
        field.text = Seconds(value.toDouble());
        break;
    }
    fields.push_back(std::move(field));
  }
  return fields;
}

// A CSV field: quoted when it holds a comma, a quote or a line end, quotes doubled.
std::string CsvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

// A text that a spreadsheet would take for a formula (=, +, -, @, or a tab or CR before
// one) is given a leading apostrophe, so that a device name, a path or what an instrument
// answered is shown as text and never evaluated. --json keeps the text as it is.
std::string InertText(const std::string& text) {
  if (text.empty() || std::string_view("=+-@\t\r").find(text.front()) == std::string_view::npos) {
    return text;
  }
  return "'" + text;
}

// "2.10/36", "loader", or "-" when nothing is known.
std::string Identity(const std::string& software, std::optional<int> chemistry, bool inLoader) {
  if (inLoader && software.empty()) return "loader";
  if (software.empty()) return "-";
  return software + "/" + (chemistry ? std::to_string(*chemistry) : std::string("?"));
}

std::string Portname(const RunRecord& run) { return run.port ? std::to_string(*run.port) : "-"; }

}  // namespace

std::string HistoryCsvHeader() {
  std::string header = "id";
  for (const record::RunColumn& column : record::RunColumns()) header += "," + std::string(column.name);
  return header;
}

void PrintHistoryCsv(const std::vector<RunRecord>& runs, std::ostream& out, CsvOutput output,
                     bool byteOrderMark) {
  if (byteOrderMark) out << "\xEF\xBB\xBF";
  // CR LF, as RFC 4180 has it and spreadsheets expect.
  out << HistoryCsvHeader() << "\r\n";
  for (const RunRecord& run : runs) {
    std::string line;
    bool first = true;
    for (const Field& field : FieldsOf(run)) {
      if (!first) line += ',';
      first = false;
      std::string text = field.text;
      if (output == CsvOutput::Terminal) text = ShownText(text);
      line += CsvField(field.number ? text : InertText(text));
    }
    out << line << "\r\n";
  }
  out.flush();
}

void PrintHistoryJson(const std::vector<RunRecord>& runs, std::ostream& out) {
  for (const RunRecord& run : runs) {
    JsonLine line;
    line.Add("event", "record");
    for (const Field& field : FieldsOf(run)) {
      const std::string& text = field.text;
      if (!field.number) {
        line.Add(field.name, text);
      } else if (text.empty()) {
        line.AddRaw(field.name, "null");
      } else {
        line.AddRaw(field.name, text);
      }
    }
    out << line.Text() << '\n';
  }
  out.flush();
}

void PrintHistoryTable(const std::vector<RunRecord>& runs, std::ostream& out) {
  const std::vector<std::string> heads = {"Started (UTC)", "Port", "Device", "Run", "Before",
                                          "After", "Outcome", "Exit", "Time", "User"};
  std::vector<std::vector<std::string>> rows;
  for (const RunRecord& run : runs) {
    std::vector<std::string> row = {
        run.startedUtc, Portname(run), run.device.empty() ? "-" : run.device, run.kind,
        Identity(run.softwareBefore, run.chemistryBefore, run.inLoader),
        Identity(run.softwareAfter, run.chemistryAfter, false), run.outcome,
        run.exitCode ? std::to_string(*run.exitCode) : "-",
        run.endedUtc.empty() ? "-" : MinutesSeconds(run.durationS), run.user.empty() ? "-" : run.user};
    // Any field may hold what another program wrote into the record.
    for (std::string& cell : row) cell = ShownText(cell);
    rows.push_back(std::move(row));
  }
  std::vector<std::size_t> widths;
  for (const std::string& head : heads) widths.push_back(head.size());
  for (const auto& row : rows) {
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  const auto print = [&](const std::vector<std::string>& cells) {
    std::string line;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      line += cells[i];
      if (i + 1 < cells.size()) line += std::string(widths[i] - cells[i].size() + 2, ' ');
    }
    out << line << '\n';
  };
  print(heads);
  for (const auto& row : rows) print(row);
  out.flush();
}

int PrintHistory(const std::vector<std::string>& recordPaths, const record::HistoryFilter& filter,
                 HistoryFormat format, CsvOutput csvOutput, std::ostream& out, std::ostream& err) {
  const auto result = [&](ConsoleOutcome outcome, int exitCode) {
    if (format == HistoryFormat::Json) {
      RunResult line;
      line.outcome = OutcomeName(outcome);
      line.exitCode = exitCode;
      WriteResult(out, line);
    }
    out.flush();
    return exitCode;
  };
  std::vector<std::string> paths;
  for (const std::string& path : recordPaths) {
    if (!path.empty() && std::find(paths.begin(), paths.end(), path) == paths.end()) {
      paths.push_back(path);
    }
  }
  if (paths.empty()) {
    WriteMessage(err, MessageLevel::Error,
                 "this system names no folder for the service record; name one with --record");
    return result(ConsoleOutcome::RecordUnreadable, kExitRunFailed);
  }
  // A record that is not there holds no runs, unless none is: then the first is missing.
  const std::string first = paths.front();
  std::erase_if(paths, [](const std::string& path) {
    std::error_code error;
    return !std::filesystem::exists(path, error);
  });
  if (paths.empty()) paths.push_back(first);
  // A record that cannot be read is an error; the runs of the others are listed even so.
  std::vector<RunRecord> runs;
  std::size_t unread = 0;
  for (const std::string& path : paths) {
    record::ServiceRecord record;
    if (const std::string why = record.Open(path, record::ServiceRecord::Access::Read); !why.empty()) {
      WriteMessage(err, MessageLevel::Error, "the service record " + image::NativePath(path) + " " + why);
      ++unread;
      continue;
    }
    const std::optional<std::vector<RunRecord>> read = record.History(filter);
    if (!read) {
      WriteMessage(err, MessageLevel::Error,
                   "the service record " + image::NativePath(path) + " cannot be read (" + record.LastError() + ")");
      ++unread;
      continue;
    }
    runs.insert(runs.end(), read->begin(), read->end());
  }
  if (unread == paths.size()) return result(ConsoleOutcome::RecordUnreadable, kExitRunFailed);
  // Each record lists its runs newest first; a stable merge keeps that order among runs
  // that started in the same second.
  std::stable_sort(runs.begin(), runs.end(), [](const RunRecord& a, const RunRecord& b) {
    return a.startedUtc > b.startedUtc;
  });
  switch (format) {
    case HistoryFormat::Table: PrintHistoryTable(runs, out); break;
    case HistoryFormat::Csv: PrintHistoryCsv(runs, out, csvOutput); break;
    case HistoryFormat::CsvWithByteOrderMark: PrintHistoryCsv(runs, out, csvOutput, true); break;
    case HistoryFormat::Json: PrintHistoryJson(runs, out); break;
  }
  if (unread > 0) return result(ConsoleOutcome::RecordUnreadable, kExitRunFailed);
  return result(ConsoleOutcome::HistoryListed, kExitSuccess);
}

}  // namespace qv::console
