// The self-pipe trick: the handler only writes the signal's number to a socket; the
// notifier reads it on the UI thread.
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "console/SignalBridge.h"

namespace qv::console {

namespace {

int gWriteEnd = -1;
std::atomic<bool> gStop{false};
std::atomic<int> gStopSignal{0};
// Only lock-free atomics may be touched from a signal handler; these asserts stop the build where
// they are not.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

extern "C" void OnSignal(int signalNumber) {
  int none = 0;
  // Only the first signal is recorded: the exchange succeeds only while the stored value is still
  // 0, so a SIGTERM after a SIGINT leaves SIGINT.
  gStopSignal.compare_exchange_strong(none, signalNumber);
  gStop.store(true);
  const unsigned char code = static_cast<unsigned char>(signalNumber);
  if (gWriteEnd >= 0) {
    [[maybe_unused]] const ssize_t written = ::write(gWriteEnd, &code, 1);
  }
}

}  // namespace

struct SignalBridge::Impl {
  int fds[2] = {-1, -1};
  std::unique_ptr<QSocketNotifier> notifier;
  struct sigaction previousInt {};
  struct sigaction previousTerm {};
};

SignalBridge::SignalBridge(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>()) {
  // If the socket pair cannot be made, no handler is installed, and no signal reaches Raised or
  // the flags.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, impl_->fds) != 0) return;
  ::fcntl(impl_->fds[0], F_SETFL, O_NONBLOCK);
  ::fcntl(impl_->fds[1], F_SETFL, O_NONBLOCK);
  gWriteEnd = impl_->fds[0];
  impl_->notifier = std::make_unique<QSocketNotifier>(impl_->fds[1], QSocketNotifier::Read);
  connect(impl_->notifier.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char code = 0;
    while (::read(impl_->fds[1], &code, 1) == 1) emit Raised(code);
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, &impl_->previousInt);
  ::sigaction(SIGTERM, &action, &impl_->previousTerm);
}

SignalBridge::~SignalBridge() {
  if (impl_->fds[0] < 0) return;
  ::sigaction(SIGINT, &impl_->previousInt, nullptr);
  ::sigaction(SIGTERM, &impl_->previousTerm, nullptr);
  // Cleared after the old handlers are restored and before the sockets close, so a late handler
  // run does not write to a closed or reused descriptor.
  gWriteEnd = -1;
  impl_->notifier.reset();
  ::close(impl_->fds[0]);
  ::close(impl_->fds[1]);
}

const std::atomic<bool>& SignalBridge::StopFlag() { return gStop; }

const std::atomic<int>& SignalBridge::StopSignal() { return gStopSignal; }

void KeepRunningWithoutTerminal() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGHUP, SIG_IGN);
}

}  // namespace qv::console
