/*
 * Builds the JSON result line that ends a console mode, adding each optional field only when it is
 * set, and writes that line with a line end and a flush.
 */
#include "console/ResultLine.h"

#include "console/JsonLine.h"

namespace qv::console {

std::string ResultJson(const RunResult& result) {
  JsonLine line;
  line.Add("event", "result");
  // portJson already holds JSON (a number or a quoted string), so it goes in raw.
  if (!result.portJson.empty()) line.AddRaw("port", result.portJson);
  line.Add("outcome", result.outcome).Add("exit_code", result.exitCode);
  if (result.signal) line.Add("signal", *result.signal);
  if (result.bytesSent) line.Add("bytes_sent", *result.bytesSent);
  if (const std::optional<SentTotals>& areas = result.areas) {
    line.Add("application_bytes", areas->applicationBytes)
        .Add("application_records", areas->applicationRecords);
    line.Add("data_bytes", areas->dataBytes).Add("data_records", areas->dataRecords);
  }
  if (result.seconds) line.Add("duration_s", *result.seconds);
  return line.Text();
}

void WriteResult(std::ostream& out, const RunResult& result) {
  out << ResultJson(result) << '\n';
  out.flush();
}

}  // namespace qv::console
