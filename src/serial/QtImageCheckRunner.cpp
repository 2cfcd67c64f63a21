#include "serial/QtImageCheckRunner.h"

#include <QMetaObject>

#include <chrono>
#include <exception>
#include <functional>
#include <utility>

namespace qv::serial {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A check that ends sooner shows no progress; a longer one reports at most this often.
constexpr auto kProgressAfter = 500ms;
constexpr auto kProgressEvery = 100ms;

// Checks the images of kinds in order up to the first that is refused, giving up once stop
// is set; says how far it is through progress, on this thread.
std::vector<ImageCheckRunner::Checked> CheckImages(const std::string& folder,
                                                   const std::vector<image::ImageKind>& kinds,
                                                   const std::atomic<bool>& stop,
                                                   const std::function<void(int)>& progress) {
  std::vector<ImageCheckRunner::Checked> checked;
  const Clock::time_point started = Clock::now();
  Clock::time_point reported = started;
  int lastPercent = -1;
  const auto count = static_cast<int>(kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    const auto gate = [&](std::int64_t read, std::int64_t size) {
      if (stop.load(std::memory_order_relaxed)) return false;
      const Clock::time_point now = Clock::now();
      if (now - started >= kProgressAfter && now - reported >= kProgressEvery) {
        reported = now;
        const int percent = (static_cast<int>(i) * 100 + image::PercentOf(read, size)) / count;
        if (percent != lastPercent) {
          lastPercent = percent;
          progress(percent);
        }
      }
      return true;
    };
    image::ImageCheckResult result;
    try {
      result = image::CheckImageFile(folder, kinds[i], gate);
    } catch (const std::exception&) {
      // Out of memory, most likely: the image cannot be used, as after a read error.
      result = image::ImageCheckResult{};
      result.message = image::ErrorReadingMessage(image::ImagePath(folder, kinds[i]));
    }
    const bool ok = result.ok;
    checked.push_back({kinds[i], std::move(result)});
    if (!ok) break;
  }
  return checked;
}

}  // namespace

QtImageCheckRunner::QtImageCheckRunner(QObject* parent) : QObject(parent) {}

QtImageCheckRunner::~QtImageCheckRunner() { Cancel(); }

void QtImageCheckRunner::SetHandlers(DoneHandler done, ProgressHandler progress) {
  done_ = std::move(done);
  progress_ = std::move(progress);
}

std::uint64_t QtImageCheckRunner::BeginRun() {
  Cancel();
  running_ = true;
  checked_.clear();
  stop_ = std::make_shared<std::atomic<bool>>(false);
  return ++run_;
}

void QtImageCheckRunner::Deliver(std::uint64_t run, const std::atomic<bool>& stop,
                                 std::vector<Checked> checked) {
  // Stopped: what was read goes (and its files close) with this thread.
  if (stop.load(std::memory_order_relaxed)) return;
  checked_ = std::move(checked);
  QMetaObject::invokeMethod(this, [this, run] { Finish(run); }, Qt::QueuedConnection);
}

void QtImageCheckRunner::Start(const std::string& folder, std::vector<image::ImageKind> kinds) {
  const std::uint64_t run = BeginRun();
  worker_ = std::thread([this, run, stop = stop_, folder, kinds = std::move(kinds)] {
    const auto progress = [this, run](int percent) {
      QMetaObject::invokeMethod(this, [this, run, percent] { Progress(run, percent); }, Qt::QueuedConnection);
    };
    Deliver(run, *stop, CheckImages(folder, kinds, *stop, progress));
  });
}

void QtImageCheckRunner::FinishTransfer(image::ImageTransfer& transfer) {
  const std::uint64_t run = BeginRun();
  transfer.SetReadGate(
      [stop = stop_](std::int64_t, std::int64_t) { return !stop->load(std::memory_order_relaxed); });
  worker_ = std::thread([this, run, stop = stop_, &transfer] {
    const image::ImageTransfer::StepKind step = transfer.FinishPadding();
    std::vector<Checked> checked;
    checked.push_back({image::ImageKind::Data, PaddingOutcome(transfer, step)});
    Deliver(run, *stop, std::move(checked));
  });
}

void QtImageCheckRunner::Cancel() {
  running_ = false;
  ++run_;
  if (worker_.joinable()) {
    stop_->store(true, std::memory_order_relaxed);
    worker_.join();
  }
  // A check that had ended, its outcome not yet delivered: its files close now.
  checked_.clear();
}

void QtImageCheckRunner::Finish(std::uint64_t run) {
  if (run != run_ || !running_) return;
  running_ = false;
  if (worker_.joinable()) worker_.join();
  std::vector<Checked> checked = std::move(checked_);
  checked_.clear();
  if (done_) done_(std::move(checked));
}

void QtImageCheckRunner::Progress(std::uint64_t run, int percent) {
  if (run == run_ && running_ && progress_) progress_(percent);
}

}  // namespace qv::serial
