#include "console/ConsoleView.h"

#include <QDateTime>

#include <algorithm>
#include <cstdio>

#include "console/ImageCheckReport.h"
#include "console/JsonLine.h"
#include "console/ShownText.h"
#include "upgrade/Protocol.h"
#include "upgrade/RunReport.h"
#include "upgrade/UpgradeTexts.h"

namespace qv::console {

namespace {

// A plain progress line at most once per tenth of a step, or after this long.
constexpr std::chrono::seconds kPlainProgressEvery{5};
constexpr int kBarWidth = 30;

const char* AreaName(qv::Area area) {
  return area == qv::Area::Application ? "application" : "data";
}

}  // namespace

std::string ConsoleText(const std::string& text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    result += text[i];
  }
  return result;
}

std::string MinutesSeconds(double seconds) {
  const long total = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

std::string IdentityText(const qv::InstrumentIdentity& identity) {
  if (identity.inLoader) {
    return "instrument in its loader (an earlier upgrade did not finish); the upgrade "
           "programs the application and the chemistry set";
  }
  std::string text = ShownText(identity.reply) + ": software " + qv::VersionText(identity.version) +
                     ", chemistry set " + std::to_string(identity.chemistrySet) + "; ";
  if (identity.factoryUpgradeRequired) {
    return text + "software below " + qv::VersionText(protocol::kFactoryUpgradeBelow) +
           " needs a factory upgrade";
  }
  // "software 2.10 -> 2.24 (upgrade), chemistry set 37 (current)"
  const auto area = [](const char* name, const std::string& now, const std::string& current, bool due) {
    return std::string(name) + " " + now + (due ? " -> " + current + " (upgrade)" : " (current)");
  };
  text = ShownText(identity.reply) + ": " +
         area("software", qv::VersionText(identity.version),
              qv::VersionText(protocol::kCurrentApplicationVersion), identity.applicationDue) +
         ", " +
         area("chemistry set", std::to_string(identity.chemistrySet),
              std::to_string(protocol::kCurrentChemistrySet), identity.dataDue);
  if (!identity.applicationDue && !identity.dataDue) text += "; nothing to upgrade";
  return text;
}

ConsoleView::ConsoleView(std::ostream& out, std::ostream& err, ConsoleStyle style, NowFunction now)
    : out_(out), err_(err), style_(style), now_(std::move(now)) {
  started_ = now_();
  stepStarted_ = started_;
  lastLine_ = started_;
}

double ConsoleView::Seconds(Clock::time_point since) const {
  return std::chrono::duration<double>(now_() - since).count();
}

void ConsoleView::Json(const std::string& line) {
  out_ << line << '\n';
  out_.flush();
}

JsonLine ConsoleView::Event(const char* name) const {
  JsonLine line;
  line.Add("event", name);
  if (!portJson_.empty()) line.AddRaw("port", portJson_);
  return line;
}

void ConsoleView::Row(int percent, double elapsed) const {
  ProgressRow row;
  row.step = step_ ? std::string(qv::StatusText(*step_)) : std::string();
  row.percent = percent;
  row.elapsedSeconds = elapsed;
  if (percent > 0 && percent < 100) row.leftSeconds = elapsed * (100 - percent) / percent;
  progressRow_(row);
}

void ConsoleView::ShowIdle() {
  step_.reset();
  area_.reset();
}

void ConsoleView::SetStatus(qv::Step step) {
  if (step == step_) return;
  const double stepTook = Seconds(stepStarted_);
  const bool hadStep = step_.has_value();
  const std::optional<std::string> leftArea =
      area_ ? std::optional<std::string>(std::string(AreaName(*area_)) + " " + SentSoFar()) : std::nullopt;
  step_ = step;
  stepStarted_ = now_();
  lastLine_ = stepStarted_;
  lastTenth_ = 0;
  lastPercent_ = -1;
  erasing_.reset();
  // The verification goes on counting the application's end byte.
  if (step == qv::Step::ProgrammingApplication) {
    area_ = qv::Area::Application;
  } else if (step == qv::Step::ProgrammingData) {
    area_ = qv::Area::Data;
  } else if (step != qv::Step::VerifyingApplication) {
    area_.reset();
  }
  if (step == qv::Step::ErasingApplication) erasing_ = qv::Area::Application;
  if (step == qv::Step::ErasingData) erasing_ = qv::Area::Data;
  const std::string text(qv::StatusText(step));
  EndProgress();
  if (progressRow_) Row(-1, 0);
  if (style_.json) {
    Json(Event("status").Add("text", text).Add("time_s", Seconds(started_)).Text());
    return;
  }
  if (Quiet()) return;
  if (style_.verbosity == Verbosity::Verbose && hadStep) {
    // The step that ended: how long it took and, for a transfer, what went out.
    char took[32];
    std::snprintf(took, sizeof took, "%.1f", stepTook);
    out_ << "  (" << took << " s" << (leftArea ? ", " + leftArea.value() : std::string()) << ")\n";
  }
  out_ << text << '\n';
  out_.flush();
}

std::string ConsoleView::SentSoFar() const {
  if (!area_) return {};
  const bool application = *area_ == qv::Area::Application;
  const std::int64_t bytes = application ? live_.applicationBytes : live_.dataBytes;
  const std::uint64_t records = application ? live_.applicationRecords : live_.dataRecords;
  return std::to_string(bytes) + " bytes, " + std::to_string(records) + " records";
}

void ConsoleView::SetProgress(int position, int maximum) {
  const int percent = maximum > 0 ? position * 100 / maximum : 0;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (position == 0) return;
  const double elapsed = Seconds(stepStarted_);
  if (progressRow_) Row(percent, elapsed);
  if (style_.json) {
    JsonLine line = Event("progress");
    line.Add("step", step_ ? qv::StatusText(*step_) : std::string_view()).Add("percent", percent);
    line.Add("position", position).Add("maximum", maximum);
    if (area_) {
      line.Add("area", AreaName(*area_));
      const bool application = *area_ == qv::Area::Application;
      line.Add("bytes", application ? live_.applicationBytes : live_.dataBytes);
      line.Add("records", application ? live_.applicationRecords : live_.dataRecords);
    }
    line.Add("elapsed_s", elapsed);
    Json(line.Text());
    return;
  }
  if (Quiet() || progressRow_) return;
  std::string detail = area_ ? SentSoFar() : std::to_string(position) + "/" + std::to_string(maximum);
  if (style_.terminal) {
    const int filled = percent * kBarWidth / 100;
    std::string bar = "\r[" + std::string(static_cast<std::size_t>(filled), '#') +
                      std::string(static_cast<std::size_t>(kBarWidth - filled), '.') + "] " +
                      std::to_string(percent) + "%  " + detail + "  " + MinutesSeconds(elapsed);
    if (percent > 0 && percent < 100) {
      bar += ", " + MinutesSeconds(elapsed * (100 - percent) / percent) + " left";
    }
    err_ << bar << "   ";
    err_.flush();
    barShown_ = true;
    return;
  }
  // Not a terminal (a log, a pipe): a plain line now and then, never a bar.
  const int tenth = percent / 10;
  const bool due = tenth > lastTenth_ || now_() - lastLine_ >= kPlainProgressEvery;
  if (!due) return;
  lastTenth_ = tenth;
  lastLine_ = now_();
  // Each line names its step, so that a log read from the middle still says what moved.
  std::string step = step_ ? std::string(qv::StatusText(*step_)) : std::string();
  if (area_) {
    char kib[32];
    std::snprintf(kib, sizeof kib, "%.0f KiB",
                  static_cast<double>(*area_ == qv::Area::Application ? live_.applicationBytes
                                                                       : live_.dataBytes) / 1024);
    step = std::string(AreaName(*area_)) + " " + std::to_string(percent) + "% " + kib;
  } else if (erasing_) {
    step = std::string("erase ") + AreaName(*erasing_) + " " + std::to_string(percent) + "%";
  } else {
    step += " " + std::to_string(percent) + "%";
  }
  out_ << "  " << step << "  " << detail << "  " << MinutesSeconds(elapsed) << '\n';
  out_.flush();
}

void ConsoleView::EndProgress() {
  if (!barShown_) return;
  err_ << "\r" << std::string(kBarWidth + 60, ' ') << "\r";
  err_.flush();
  barShown_ = false;
}

void ConsoleView::Message(const char* level, const std::string& text, const char* followLevel) {
  EndProgress();
  // Every line tagged, so that a script can sort standard error line by line; the blank
  // lines of a message box's text are left out. A message may carry a path, a device or a
  // system's words: nothing of it reaches the terminal raw.
  const std::string shown = ShownLines(text);
  std::size_t start = 0;
  while (start <= shown.size()) {
    std::size_t end = shown.find('\n', start);
    if (end == std::string::npos) end = shown.size();
    if (end > start || start == 0) {
      err_ << (start == 0 || followLevel == nullptr ? level : followLevel) << ": "
           << shown.substr(start, end - start) << '\n';
    }
    start = end + 1;
  }
  err_.flush();
  // The message event carries the text as stderr shows it.
  if (style_.json) Json(Event("message").Add("level", level).Add("text", shown).Text());
}

// A message box's first line is the warning; the lines after it (the no-connection advice)
// say what to do, as notes.
void ConsoleView::ShowWarning(const std::string& text) {
  // The first question's only message is the no-connection one.
  if (noInstrumentQuiet_ && step_ == qv::Step::CheckingForInstrument) return;
  Message("warning", ConsoleText(text), "note");
}

void ConsoleView::RunStarted(const RunHeader& header) {
  if (style_.json) {
    JsonLine line = Event("run");
    line.Add("version", QV_VERSION);
    line.Add("start", QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString());
    if (header.port != 0 && portJson_.empty()) line.Add("port", static_cast<int>(header.port));
    line.Add("device", header.device);
    std::string images = "[";
    for (const RunHeader::Image& image : header.images) {
      JsonLine entry;
      entry.Add("path", image.path);
      if (image.sha256) entry.Add("sha256", *image.sha256);
      images += (images.size() > 1 ? "," : "") + entry.Text();
    }
    line.AddRaw("images", images + "]");
    Json(line.Text());
    return;
  }
  if (Quiet()) return;
  out_ << (header.port != 0 ? "Port " + std::to_string(header.port) + ": " : std::string("Port: "))
       << ShownText(header.deviceText) << '\n';
  out_.flush();
}

void ConsoleView::Error(const std::string& text) { Message("error", text); }

void ConsoleView::Note(const std::string& text) { Message("note", text); }

void ConsoleView::ImageWithoutData(qv::Area, const std::string& path) {
  Message("warning", NoDataRecordsWarning(path));
}

void ConsoleView::Identified(const qv::InstrumentIdentity& identity) {
  if (style_.json) {
    JsonLine line = Event("identity");
    line.Add("in_loader", identity.inLoader);
    if (!identity.inLoader) {
      line.Add("reply", identity.reply).Add("version", qv::VersionText(identity.version));
      line.Add("chemistry_set", static_cast<int>(identity.chemistrySet));
    }
    line.Add("factory_upgrade_required", identity.factoryUpgradeRequired);
    line.Add("application_due", identity.applicationDue).Add("chemistry_set_due", identity.dataDue);
    Json(line.Text());
    return;
  }
  if (Quiet()) return;
  EndProgress();
  out_ << "Instrument: " << IdentityText(identity) << '\n';
  out_.flush();
}

void ConsoleView::Sent(qv::Area area, std::size_t bytes, bool record) {
  const auto n = static_cast<std::int64_t>(bytes);
  if (area == qv::Area::Application) {
    live_.applicationBytes += n;
    live_.applicationRecords += record ? 1 : 0;
  } else {
    live_.dataBytes += n;
    live_.dataRecords += record ? 1 : 0;
  }
}

SentTotals SentTotalsOf(const qv::RunReport& report) {
  SentTotals totals;
  totals.applicationBytes = report.SentTo(qv::Area::Application).bytes;
  totals.applicationRecords = report.SentTo(qv::Area::Application).records;
  totals.dataBytes = report.SentTo(qv::Area::Data).bytes;
  totals.dataRecords = report.SentTo(qv::Area::Data).records;
  return totals;
}

void ConsoleView::RunEnded(const qv::RunReport& report) {
  EndProgress();
  if (report.outcome != qv::RunOutcome::Succeeded || style_.json || Quiet()) return;
  const SentTotals sent = SentTotalsOf(report);
  const double seconds = Seconds(started_);
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.1f", seconds > 0 ? static_cast<double>(sent.Bytes()) / seconds / 1024 : 0.0);
  char took[32];
  std::snprintf(took, sizeof took, "%.1f", seconds);
  out_ << "Sent: application " << sent.applicationBytes << " bytes in " << sent.applicationRecords
       << " records, chemistry set " << sent.dataBytes << " bytes in " << sent.dataRecords
       << " records; " << took << " s, " << rate << " KiB/s\n";
  out_.flush();
}

void ConsoleView::StatusLine(const std::string& text) {
  EndProgress();
  if (style_.json) {
    Json(Event("status").Add("text", text).Add("time_s", Seconds(started_)).Text());
  } else if (!Quiet()) {
    out_ << text << '\n';
    out_.flush();
  }
}

void ConsoleView::Confirmation(const std::string& portName,
                               const std::optional<qv::InstrumentIdentity>& after, bool confirmed,
                               const std::string& shortfall) {
  EndProgress();
  if (style_.json) {
    JsonLine line = Event("confirmation");
    line.Add("confirmed", confirmed);
    if (after) {
      line.Add("reply", after->reply).Add("version", VersionText(after->version));
      line.Add("chemistry_set", static_cast<int>(after->chemistrySet));
    }
    if (!confirmed) line.Add("shortfall", shortfall);
    Json(line.Text());
  } else if (confirmed && !Quiet()) {
    out_ << "Confirmed: software " << VersionText(after->version) << ", chemistry set "
         << after->chemistrySet << '\n';
    out_.flush();
  }
  if (!confirmed) {
    Message("warning", "the instrument on " + portName + " did not confirm the upgrade: " + shortfall);
  }
}

void ConsoleView::Result(const std::string& outcome, int exitCode, std::optional<int> signal,
                         const qv::RunReport* report) {
  EndProgress();
  if (!style_.json) return;
  RunResult result;
  result.portJson = portJson_;
  result.outcome = outcome;
  result.exitCode = exitCode;
  result.signal = signal;
  const SentTotals sent = report ? SentTotalsOf(*report) : SentTotals{};
  result.bytesSent = sent.Bytes();
  result.areas = sent;
  result.seconds = Seconds(started_);
  WriteResult(out_, result);
}

}  // namespace qv::console
