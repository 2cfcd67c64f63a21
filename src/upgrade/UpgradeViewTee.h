// One engine, two views: every call goes to the front end's view, then, when one is set,
// to an observer (the service record's recorder) that shows nothing itself.
#pragma once

#include "upgrade/UpgradeView.h"

namespace qv {

class UpgradeViewTee final : public UpgradeView {
 public:
  explicit UpgradeViewTee(UpgradeView& view) : view_(view) {}
  // nullptr: the front end's view alone.
  void SetObserver(UpgradeView* observer) { observer_ = observer; }

  void ShowRunning() override { Both([](UpgradeView& v) { v.ShowRunning(); }); }
  void ShowIdle() override { Both([](UpgradeView& v) { v.ShowIdle(); }); }
  void SetStatus(Step step) override { Both([&](UpgradeView& v) { v.SetStatus(step); }); }
  void SetProgress(int position, int maximum) override {
    Both([&](UpgradeView& v) { v.SetProgress(position, maximum); });
  }
  void ShowWarning(const std::string& text) override { Both([&](UpgradeView& v) { v.ShowWarning(text); }); }
  void Beep() override { Both([](UpgradeView& v) { v.Beep(); }); }
  void RunEnded(const RunReport& report) override { Both([&](UpgradeView& v) { v.RunEnded(report); }); }
  void Identified(const InstrumentIdentity& identity) override {
    Both([&](UpgradeView& v) { v.Identified(identity); });
  }
  void Sent(Area area, std::size_t bytes, bool record) override {
    Both([&](UpgradeView& v) { v.Sent(area, bytes, record); });
  }
  void AreaProgrammed(Area area) override { Both([&](UpgradeView& v) { v.AreaProgrammed(area); }); }
  void ImageWithoutData(Area area, const std::string& path) override {
    Both([&](UpgradeView& v) { v.ImageWithoutData(area, path); });
  }

 private:
  template <typename Call>
  void Both(Call&& call) {
    call(view_);
    if (observer_) call(*observer_);
  }

  UpgradeView& view_;
  UpgradeView* observer_ = nullptr;
};

}  // namespace qv
