/*
 * Turns the engine's view calls into facts for a sink. SetStatus closes the last step and opens
 * the next, SetProgress reports how far a step has come, and Sent keeps the live counts that both
 * carry; the other calls pass messages, identity, confirmation and the result straight on. Step,
 * area, step start and run start are the state these calls share. Every duration is measured
 * through now_, so a caller can supply its own clock. Free helpers word identities, durations and
 * report totals.
 */
#include "console/ConsoleView.h"

#include <algorithm>
#include <cstdio>

#include "console/ImageCheckReport.h"
#include "console/HumanSink.h"
#include "console/JsonSink.h"
#include "console/ShownText.h"
#include "upgrade/Protocol.h"
#include "upgrade/RunReport.h"
#include "upgrade/UpgradeTexts.h"

namespace qv::console {

namespace {

}  // namespace

// Only a CR followed by an LF is dropped: "a\r\nb" becomes "a\nb", while the lone CR in "a\rb"
// stays.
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
  // Rounded to the nearest second, with negatives shown as 0: 59.6 gives 60 and "1:00", and 754
  // gives "12:34".
  const long total = seconds < 0 ? 0 : static_cast<long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

std::string IdentityText(const qv::InstrumentIdentity& identity) {
  // The loader case names no version or chemistry set at all.
  if (identity.inLoader) {
    return "instrument in its loader (an earlier upgrade did not finish); the upgrade "
           "programs the application and the chemistry set";
  }
  std::string text = ShownText(identity.reply) + ": software " + qv::VersionText(identity.version) +
                     ", chemistry set " + std::to_string(identity.chemistrySet) + "; ";
  // This prefix is kept only for the factory case; below, the text is built afresh with the
  // per-area wording.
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
    : console_(std::make_unique<SharedConsole>(out, err, false)), now_(std::move(now)) {
  if (style.json) {
    // A lone run has no port tags, so both tags are empty.
    sink_ = std::make_unique<JsonSink>(*console_, std::string(), std::string());
  } else {
    sink_ = std::make_unique<HumanSink>(*console_, std::string(), style.terminal, style.verbosity, now_);
  }
  // Both clocks start at construction, so Elapsed and every runSeconds count from here.
  started_ = now_();
  stepStarted_ = started_;
}

// Here console_ stays null; the sink writes to whatever console its maker gave it.
ConsoleView::ConsoleView(std::unique_ptr<ConsoleSink> sink, NowFunction now)
    : sink_(std::move(sink)), now_(std::move(now)) {
  started_ = now_();
  stepStarted_ = started_;
}

ConsoleView::~ConsoleView() = default;

double ConsoleView::Seconds(Clock::time_point since) const {
  return std::chrono::duration<double>(now_() - since).count();
}

void ConsoleView::ShowIdle() {
  // With the step forgotten, the next SetStatus, even for the same step, sends a fresh step event
  // with no previous duration or area.
  step_.reset();
  area_.reset();
}

void ConsoleView::SetStatus(qv::Step step) {
  // A repeated step sends nothing and keeps its timer and percent running.
  if (step == step_) return;
  StepFacts facts;
  facts.text = qv::StatusText(step);
  // The closing step's facts are read before step_, area_ and the timer are overwritten below;
  // live_ is never reset, so previousBytes is the area's total queued since the view was made.
  if (step_) facts.previousSeconds = Seconds(stepStarted_);
  if (area_) {
    facts.previousArea = area_;
    const bool application = *area_ == qv::Area::Application;
    facts.previousBytes = application ? live_.applicationBytes : live_.dataBytes;
    facts.previousRecords = application ? live_.applicationRecords : live_.dataRecords;
  }
  step_ = step;
  stepStarted_ = now_();
  // -1 lets the new step's first percent through, even when it equals the last step's.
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
  facts.runSeconds = Seconds(started_);
  sink_->Step(facts);
}

void ConsoleView::SetProgress(int position, int maximum) {
  // Integer percent, 0 when maximum is 0: position 37 of 200 gives 18. Only a change of percent
  // goes on, and position 0 records its percent but sends nothing.
  const int percent = maximum > 0 ? position * 100 / maximum : 0;
  if (percent == lastPercent_) return;
  lastPercent_ = percent;
  if (position == 0) return;
  ProgressFacts facts;
  facts.step = step_ ? std::string(qv::StatusText(*step_)) : std::string();
  facts.percent = percent;
  facts.position = position;
  facts.maximum = maximum;
  facts.area = area_;
  facts.erasing = erasing_;
  if (area_) {
    const bool application = *area_ == qv::Area::Application;
    facts.bytes = application ? live_.applicationBytes : live_.dataBytes;
    facts.records = application ? live_.applicationRecords : live_.dataRecords;
  }
  facts.elapsedSeconds = Seconds(stepStarted_);
  sink_->Progress(facts);
}

void ConsoleView::EndProgress() { sink_->EndProgress(); }

// A message box's first line is the warning; the lines after it (the no-connection advice)
// say what to do, as notes.
void ConsoleView::ShowWarning(const std::string& text) {
  // The first question's only message is the no-connection one.
  if (noInstrumentQuiet_ && step_ == qv::Step::CheckingForInstrument) return;
  // CR LF is rewritten first, so each line of the text ends in a plain newline.
  sink_->Message(MessageLevel::Warning, ConsoleText(text), MessageLevel::Note);
}

void ConsoleView::RunStarted(const RunHeader& header) { sink_->RunStarted(header); }

void ConsoleView::Error(const std::string& text) {
  // Unlike a warning, every line of an error stays an error.
  sink_->Message(MessageLevel::Error, text, MessageLevel::Error);
}

void ConsoleView::Note(const std::string& text) { sink_->Message(MessageLevel::Note, text, MessageLevel::Note); }

// The area is not used; the warning names only the path.
void ConsoleView::ImageWithoutData(qv::Area, const std::string& path) {
  sink_->Message(MessageLevel::Warning, NoDataRecordsWarning(path), MessageLevel::Warning);
}

void ConsoleView::Identified(const qv::InstrumentIdentity& identity) { sink_->Identified(identity); }

void ConsoleView::Sent(qv::Area area, std::size_t bytes, bool record) {
  // These are queued counts, for progress only; each call that carries a record adds one record.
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
  sink_->EndProgress();
  // Only a success adds its totals line; RunEnded says nothing else of other outcomes.
  if (report.outcome == qv::RunOutcome::Succeeded) sink_->Succeeded(SentTotalsOf(report), Seconds(started_));
}

void ConsoleView::StatusLine(const std::string& text) {
  // The bar is cleared first so the status line does not land inside it.
  sink_->EndProgress();
  sink_->StatusLine(text, Seconds(started_));
}

void ConsoleView::Confirmation(const std::string& portName,
                               const std::optional<qv::InstrumentIdentity>& after, bool confirmed,
                               const std::string& shortfall) {
  sink_->EndProgress();
  sink_->Confirmation(ConfirmationFacts{portName, after, confirmed, shortfall});
  // When the instrument did not confirm, a warning naming the port and the shortfall follows the
  // confirmation event.
  if (!confirmed) {
    sink_->Message(MessageLevel::Warning,
                   "the instrument on " + portName + " did not confirm the upgrade: " + shortfall,
                   MessageLevel::Warning);
  }
}

void ConsoleView::Result(ConsoleOutcome outcome, int exitCode, std::optional<int> signal,
                         const qv::RunReport* report) {
  sink_->EndProgress();
  RunResult result;
  result.outcome = std::string(OutcomeName(outcome));
  result.exitCode = exitCode;
  result.signal = signal;
  // Without a report every total is zero.
  const SentTotals sent = report ? SentTotalsOf(*report) : SentTotals{};
  result.bytesSent = sent.Bytes();
  result.areas = sent;
  result.seconds = Seconds(started_);
  sink_->Result(result);
}

}  // namespace qv::console
