// What a run sent of its images, settled against what the port's driver took. Every frame
// and end byte is entered with where it lies in the port's queue; it counts once the driver
// has taken its last byte, and never when the port refused part of it (a stop). Entries the
// driver has taken are folded into totals as the run goes, so only the port's backlog is
// kept.
#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "upgrade/RunReport.h"

namespace qv {

class SentLedger {
 public:
  // Forgets everything: a new run.
  void Clear();
  // A frame (record) or an end byte of area, bytes long, that moved the port's queued count
  // from queuedBefore to queuedAfter; accepted: the driver's count now.
  void Add(Area area, std::size_t bytes, bool record, std::uint64_t queuedBefore,
           std::uint64_t queuedAfter, std::uint64_t accepted);
  // What the driver had taken of the entries by the time its count reached accepted.
  std::array<AreaSent, 2> Settled(std::uint64_t accepted) const;

 private:
  struct Entry {
    Area area;
    std::size_t bytes;
    bool record;
    std::uint64_t end;  // the port's queued count after the entry's last byte
  };
  static void Count(std::array<AreaSent, 2>& totals, const Entry& entry);
  void Fold(std::uint64_t accepted);

  std::array<AreaSent, 2> taken_{};
  std::deque<Entry> pending_;
};

}  // namespace qv
