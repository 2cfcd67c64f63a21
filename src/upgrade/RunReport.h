// The one account of an upgrade run, handed over by the engine when the run ends: what
// answered, what identification found, which areas were due and which were done, what the
// port took of each image, how the run ended and in what state it left the instrument. The
// console's result and summary, the window's closing text and the service record all read
// it; none of them counts on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "image/ImageFault.h"
#include "upgrade/Confirmation.h"
#include "upgrade/DueAreas.h"
#include "upgrade/RunOutcome.h"
#include "upgrade/UpgradeView.h"

namespace qv {

// What went to one area: image bytes (record frames and end bytes) and record frames, each
// counted once the port's driver had taken it whole. A frame dropped by a stop or a flush,
// or still queued when the port closed, is not counted.
struct AreaSent {
  std::int64_t bytes = 0;
  std::uint64_t records = 0;
};

// An image the run refused (at its check, or changed since the check during its transfer),
// and why.
struct ImageRefusal {
  std::string path;
  image::ImageFault fault = image::ImageFault::None;
  std::uint64_t line = 0;  // from 1; 0 when no line is concerned
};

// What the restarted instrument said when asked after the upgrade (--confirm).
struct ConfirmationReport {
  std::optional<InstrumentIdentity> identity;  // nothing when it never answered as a QV/5713
  ConfirmationVerdict verdict;
};

struct RunReport {
  RunOutcome outcome = RunOutcome::Cancelled;
  // Something came back on the line during the run.
  bool answered = false;
  // The identification reply as received, byte for byte (a NUL included), without its
  // line end; nothing when none was received. Kept for a reply of another model too.
  std::optional<std::string> identification;
  // What identification decided; nothing when it did not get that far.
  std::optional<InstrumentIdentity> identity;
  DueAreas due;
  // The areas whose image was sent whole and accepted by the instrument.
  DueAreas done;
  std::array<AreaSent, 2> sent{};  // by Area: Application, Data
  std::optional<ImageRefusal> refusedImage;
  // "$LDR\r" went out (or the loader was found running) and no reset was acknowledged.
  bool leftInLoader = false;
  std::optional<ConfirmationReport> confirmation;

  const AreaSent& SentTo(Area area) const { return sent[AreaIndex(area)]; }
  AreaSent& SentTo(Area area) { return sent[AreaIndex(area)]; }
  std::int64_t BytesSent() const { return sent[0].bytes + sent[1].bytes; }
  std::uint64_t RecordsSent() const { return sent[0].records + sent[1].records; }

  static constexpr std::size_t AreaIndex(Area area) { return area == Area::Application ? 0 : 1; }
};

}  // namespace qv
