// --history --csv read back as a spreadsheet or a laboratory system reads it: the header
// names every field, and each field comes back as it was kept, commas, quotes and line
// ends included. --json gives the same values, with null for what is not known.
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "RunFixtures.h"
#include "console/HistoryListing.h"

namespace qv::console {
namespace {

using record::RecordedImage;
using record::RunRecord;

// RFC 4180: records end in CR LF, a field in quotes may hold commas, CR LF and doubled quotes.
std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    std::string& field = rows.back().back();
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      rows.emplace_back(1);
    } else {
      field += c;
    }
  }
  if (rows.back() == std::vector<std::string>(1)) rows.pop_back();
  return rows;
}

std::vector<RunRecord> Runs() {
  // A failed upgrade with commas, quotes and a line break where a spreadsheet would trip.
  RunRecord upgrade = record::FullRun();
  upgrade.id = 7;
  upgrade.host = "bench, left";
  upgrade.user = "o\"brien";
  upgrade.usbSerialNumber = {};
  upgrade.identification = "QV/5713 \"lab\"\r\nB 2.10";
  upgrade.applicationImage = RecordedImage{"/srv/a,b/Application.hex", 155649, std::string(64, 'c')};
  upgrade.dataImage.reset();
  upgrade.areasDone = "application";
  upgrade.outcome = "InstrumentFailed";
  upgrade.exitCode = 1;
  upgrade.bytesSent = 155650;
  upgrade.recordsSent = 4096;
  upgrade.durationS = 20.04;
  RunRecord killed;
  killed.id = 6;
  killed.startedUtc = "2026-12-17T09:00:00Z";
  killed.frontEnd = "window";
  killed.kind = "upgrade";
  return {upgrade, killed};
}

TEST(HistoryCsv, EveryFieldReadsBackAsItWasKept) {
  std::ostringstream out;
  PrintHistoryCsv(Runs(), out);
  const std::vector<std::vector<std::string>> rows = ParseCsv(out.str());
  ASSERT_EQ(rows.size(), 3u) << out.str();
  const std::vector<std::string>& header = rows[0];
  const auto column = [&](const std::string& name) {
    const auto at = std::find(header.begin(), header.end(), name);
    EXPECT_NE(at, header.end()) << "no column " << name;
    return static_cast<std::size_t>(at - header.begin());
  };
  for (const auto& row : rows) ASSERT_EQ(row.size(), header.size());
  const std::vector<std::string>& first = rows[1];
  EXPECT_EQ(first[column("id")], "7");
  EXPECT_EQ(first[column("host")], "bench, left");
  EXPECT_EQ(first[column("user")], "o\"brien");
  EXPECT_EQ(first[column("identification")], "QV/5713 \"lab\"\r\nB 2.10");
  EXPECT_EQ(first[column("port")], "3");
  EXPECT_EQ(first[column("software_before")], "2.10");
  EXPECT_EQ(first[column("chemistry_after")], "37");
  EXPECT_EQ(first[column("application_image")], "/srv/a,b/Application.hex");
  EXPECT_EQ(first[column("application_size")], "155649");
  EXPECT_EQ(first[column("application_sha256")], std::string(64, 'c'));
  EXPECT_EQ(first[column("data_image")], "");
  EXPECT_EQ(first[column("areas_due")], "application,data");
  EXPECT_EQ(first[column("areas_done")], "application");
  EXPECT_EQ(first[column("outcome")], "InstrumentFailed");
  EXPECT_EQ(first[column("exit_code")], "1");
  EXPECT_EQ(first[column("records_sent")], "4096");
  EXPECT_EQ(first[column("duration_s")], "20.0");
  const std::vector<std::string>& second = rows[2];
  EXPECT_EQ(second[column("outcome")], "running");
  EXPECT_EQ(second[column("ended_utc")], "");
  EXPECT_EQ(second[column("exit_code")], "");
  EXPECT_EQ(second[column("port")], "");
}

// For Excel, the same CSV after the UTF-8 byte order mark; without it, not one byte before
// the header, which RFC 4180 readers would take for part of "id".
TEST(HistoryCsv, AByteOrderMarkOnlyWhenAskedForAndNothingElseChanges) {
  std::vector<RunRecord> runs = Runs();
  runs[0].host = "Pr\xC3\xBC" "fstand \xCE\xA9";
  std::ostringstream plain;
  PrintHistoryCsv(runs, plain);
  EXPECT_EQ(plain.str().rfind("id,", 0), 0u);
  for (const CsvOutput output : {CsvOutput::File, CsvOutput::Terminal}) {
    std::ostringstream expected;
    PrintHistoryCsv(runs, expected, output);
    std::ostringstream marked;
    PrintHistoryCsv(runs, marked, output, true);
    EXPECT_EQ(marked.str(), "\xEF\xBB\xBF" + expected.str());
  }
}

// What came from outside (an instrument's answer, a device, a path, a user or host name)
// can start like a formula; a spreadsheet opening the CSV must show it as text.
TEST(HistoryCsv, ATextThatLooksLikeAFormulaStaysText) {
  struct Case {
    std::string kept;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"=HYPERLINK(\"http://x\",\"QV\")", "'=HYPERLINK(\"http://x\",\"QV\")"},
      {"+1+1", "'+1+1"},
      {"-2+3", "'-2+3"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"\t=1", "'\t=1"},
      {"\r=1", "'\r=1"},
      {"QV/5713 2.10=", "QV/5713 2.10="},
  };
  for (const Case& c : cases) {
    RunRecord run = record::FullRun();
    run.identification = c.kept;
    run.device = c.kept;
    run.chemistryBefore = -1;
    std::ostringstream out;
    PrintHistoryCsv({run}, out);
    const std::vector<std::vector<std::string>> rows = ParseCsv(out.str());
    ASSERT_EQ(rows.size(), 2u) << out.str();
    const auto value = [&](const std::string& name) {
      const auto at = std::find(rows[0].begin(), rows[0].end(), name);
      return at == rows[0].end() ? std::string("(no column)") : rows[1][static_cast<std::size_t>(at - rows[0].begin())];
    };
    EXPECT_EQ(value("identification"), c.shown) << c.kept;
    EXPECT_EQ(value("device"), c.shown) << c.kept;
    EXPECT_EQ(value("chemistry_before"), "-1") << "a number is left a number";

    std::ostringstream json;
    PrintHistoryJson({run}, json);
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(json.str())).object();
    EXPECT_EQ(object["identification"].toString().toStdString(), c.kept) << "JSON keeps the text";
  }
}

// Another program may have written anything into the record. Read by a person (the table,
// the CSV on a terminal) a control character is an escape; a CSV for a file keeps it exact.
TEST(HistoryCsv, ControlCharactersReachATerminalOnlyEscaped) {
  RunRecord run = record::FullRun();
  run.device = "/dev/sim\x1b[2J";
  run.identification = "QV/5713 \x1b]0;owned\x07\xe2\x80\xae 2.10";
  run.user = "anna\xc2\x9b" "31m";
  const std::string device = "/dev/sim\\x1b[2J";
  const std::string identification = "QV/5713 \\x1b]0;owned\\x07\\u202e 2.10";

  std::ostringstream table;
  PrintHistoryTable({run}, table);
  EXPECT_EQ(table.str().substr(table.str().find('\n') + 1),
            "2026-12-17T09:31:04Z  3     " + device +
                "  upgrade  2.10/36  2.24/37  Succeeded  0     0:34  anna\\u009b31m\n");

  struct Case {
    CsvOutput output;
    std::string device;
    std::string identification;
    std::string user;
  };
  const Case cases[] = {
      {CsvOutput::File, run.device, run.identification, run.user},
      {CsvOutput::Terminal, device, identification, "anna\\u009b31m"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    PrintHistoryCsv({run}, out, c.output);
    const std::vector<std::vector<std::string>> rows = ParseCsv(out.str());
    ASSERT_EQ(rows.size(), 2u) << out.str();
    const auto value = [&](const std::string& name) {
      const auto at = std::find(rows[0].begin(), rows[0].end(), name);
      return at == rows[0].end() ? std::string("(no column)")
                                 : rows[1][static_cast<std::size_t>(at - rows[0].begin())];
    };
    EXPECT_EQ(value("device"), c.device);
    EXPECT_EQ(value("identification"), c.identification);
    EXPECT_EQ(value("user"), c.user);
  }
}

TEST(HistoryJson, EachRunIsOneObjectWithNullForWhatIsNotKnown) {
  std::ostringstream out;
  PrintHistoryJson(Runs(), out);
  std::istringstream lines(out.str());
  std::string line;
  std::vector<QJsonObject> objects;
  while (std::getline(lines, line)) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << line;
    objects.push_back(document.object());
  }
  ASSERT_EQ(objects.size(), 2u);
  EXPECT_EQ(objects[0]["event"].toString(), "record");
  EXPECT_EQ(objects[0]["identification"].toString().toStdString(), "QV/5713 \"lab\"\r\nB 2.10");
  EXPECT_EQ(objects[0]["port"].toInt(), 3);
  EXPECT_EQ(objects[0]["chemistry_before"].toInt(), 36);
  EXPECT_TRUE(objects[1]["port"].isNull());
  EXPECT_TRUE(objects[1]["exit_code"].isNull());
  EXPECT_EQ(objects[1]["outcome"].toString(), "running");
}

}  // namespace
}  // namespace qv::console
