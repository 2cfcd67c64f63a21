/*
 * Turns each sink event into one JSON object and writes it whole to the shared console's stdout.
 * Event starts every object with its event name and, for one of several runs, the run's port.
 * Messages also go to stderr through the console, tagged with the run's prefix. The final result
 * reuses ResultJson, with this run's port filled in when the result has none.
 */
#include "console/JsonSink.h"

#include <QDateTime>

#include "console/AreaNames.h"
#include "console/IdentityJson.h"
#include "console/ShownText.h"

namespace qv::console {

JsonSink::JsonSink(SharedConsole& console, std::string portJson, std::string prefix)
    : console_(console), portJson_(std::move(portJson)), prefix_(std::move(prefix)) {}

JsonLine JsonSink::Event(const char* name) const {
  JsonLine line;
  line.Add("event", name);
  // portJson_ is already JSON text (a number or a quoted string), so it is added raw rather than
  // quoted again.
  if (!portJson_.empty()) line.AddRaw("port", portJson_);
  return line;
}

void JsonSink::Write(const JsonLine& line) { console_.Out({}, line.Text()); }

void JsonSink::RunStarted(const RunHeader& header) {
  JsonLine line = Event("run");
  line.Add("version", QV_VERSION);
  line.Add("start", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString());
  // A port of 0 is left out of the object. For one of several runs, Event has already added the
  // port, so it is not repeated here.
  if (header.port != 0 && portJson_.empty()) line.Add("port", static_cast<int>(header.port));
  line.Add("device", header.device);
  // The images array is built by hand from each entry's object text. A comma goes before every
  // entry but the first, since the size stays 1 only while the array holds just "[".
  std::string images = "[";
  for (const RunHeader::Image& image : header.images) {
    JsonLine entry;
    entry.Add("path", image.path);
    if (image.sha256) entry.Add("sha256", *image.sha256);
    images += (images.size() > 1 ? "," : "") + entry.Text();
  }
  line.AddRaw("images", images + "]");
  Write(line);
}

void JsonSink::Step(const StepFacts& step) {
  Write(Event("status").Add("text", step.text).Add("time_s", step.runSeconds));
}

void JsonSink::Progress(const ProgressFacts& progress) {
  JsonLine line = Event("progress");
  line.Add("step", progress.step).Add("percent", progress.percent);
  line.Add("position", progress.position).Add("maximum", progress.maximum);
  if (progress.area) {
    line.Add("area", JsonAreaName(*progress.area));
    line.Add("bytes", progress.bytes).Add("records", progress.records);
  }
  line.Add("elapsed_s", progress.elapsedSeconds);
  Write(line);
}

void JsonSink::Identified(const qv::InstrumentIdentity& identity) {
  JsonLine line = Event("identity");
  AddIdentity(line, identity);
  Write(line);
}

void JsonSink::Message(MessageLevel level, const std::string& text, MessageLevel followLevel) {
  // Standard error has the lines as a person reads them, the message event the text as
  // standard error shows it.
  const std::string shown = ShownLines(text);
  // The first line's level and the level for any following lines both go to the console, together
  // with the run's prefix.
  console_.ErrLines(LevelName(level), LevelName(followLevel), prefix_, shown);
  Write(Event("message").Add("level", LevelName(level)).Add("text", shown));
}

void JsonSink::StatusLine(const std::string& text, double runSeconds) {
  Write(Event("status").Add("text", text).Add("time_s", runSeconds));
}

void JsonSink::Confirmation(const ConfirmationFacts& confirmation) {
  JsonLine line = Event("confirmation");
  line.Add("confirmed", confirmation.confirmed);
  if (confirmation.after) AddIdentity(line, *confirmation.after);
  if (!confirmation.confirmed) line.Add("shortfall", confirmation.shortfall);
  Write(line);
}

void JsonSink::Result(const RunResult& result) {
  // The result is copied, so the caller's result is left unchanged. A port already set on it is
  // kept; otherwise this run's port is used.
  RunResult tagged = result;
  if (tagged.portJson.empty()) tagged.portJson = portJson_;
  console_.Out({}, ResultJson(tagged));
}

}  // namespace qv::console
