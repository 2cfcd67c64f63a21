#include "upgrade/SentLedger.h"

namespace qv {

void SentLedger::Clear() {
  taken_ = {};
  pending_.clear();
}

void SentLedger::Count(std::array<AreaSent, 2>& totals, const Entry& entry) {
  AreaSent& sent = totals[RunReport::AreaIndex(entry.area)];
  sent.bytes += static_cast<std::int64_t>(entry.bytes);
  if (entry.record) ++sent.records;
}

void SentLedger::Add(Area area, std::size_t bytes, bool record, std::uint64_t queuedBefore,
                     std::uint64_t queuedAfter, std::uint64_t accepted) {
  Fold(accepted);
  // A port that refused some of the bytes (a stop came between two of them) sent no whole
  // frame: the instrument cannot take it, and it does not count.
  if (queuedAfter - queuedBefore != bytes) return;
  pending_.push_back({area, bytes, record, queuedAfter});
  Fold(accepted);
}

void SentLedger::Fold(std::uint64_t accepted) {
  while (!pending_.empty() && pending_.front().end <= accepted) {
    Count(taken_, pending_.front());
    pending_.pop_front();
  }
}

std::array<AreaSent, 2> SentLedger::Settled(std::uint64_t accepted) const {
  std::array<AreaSent, 2> totals = taken_;
  for (const Entry& entry : pending_) {
    if (entry.end > accepted) break;
    Count(totals, entry);
  }
  return totals;
}

}  // namespace qv
