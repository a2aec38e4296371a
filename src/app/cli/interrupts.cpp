#include "app/cli/interrupts.h"

#include <unistd.h>

#include <csignal>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include "base/exit_cleanup.h"
#include "pipeline/build_state.h"

namespace dunecast {

namespace {

// How long a build may take to notice the request before the process ends without it.
constexpr std::time_t kGraceSeconds = 1;

std::atomic<bool> cancel{false};
std::atomic<int> received{0};
std::atomic<bool> build_running{false};

// Who decides a build's outcome when a signal and the end of the build meet: the first to
// take |phase| from kBuilding. A signal makes it kStopping and the build stops as
// interrupted; the build's commit point makes it kFinishing, and from then on the build has
// succeeded unless its own commit fails: later signals are not acted on.
enum class Phase { kIdle, kBuilding, kStopping, kFinishing };
std::mutex phase_mutex;
Phase phase = Phase::kIdle;

sigset_t HandledSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

// Set by ImportStarted: the work that a signal stops is an import, not a build.
std::atomic<bool> importing{false};

[[noreturn]] void EndProcess(int signal, bool during_build) {
  const std::string line = StopMessage(signal);
  CleanUpBeforeExit(line);
  if (during_build) {
    // The status line of a build that ended here, as the build would have shown it; what an
    // import says when it stops.
    const std::string shown = importing.load()
                                  ? Interrupts::ImportStopLine(signal) + "\n"
                                  : (::isatty(STDERR_FILENO) ? "\r\033[K" : "") + line + "\n";
    (void)!::write(STDERR_FILENO, shown.data(), shown.size());
  }
  ::_exit(128 + signal);
}

// The first signal that is acted on; signals that come after a build has passed its commit
// point are let go.
int FirstSignal(const sigset_t& signals) {
  for (;;) {
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    std::lock_guard<std::mutex> lock(phase_mutex);
    if (phase == Phase::kFinishing) continue;
    received.store(signal);
    if (phase == Phase::kBuilding) {
      phase = Phase::kStopping;
      // Set before the lock is let go: a build refused at its commit point sees it.
      cancel.store(true);
    }
    return signal;
  }
}

void Watch() {
  const sigset_t signals = HandledSignals();
  const int signal = FirstSignal(signals);
  if (!build_running.load()) EndProcess(signal, false);
  // The build ends the process itself when it stops in time; otherwise, or when a second
  // signal comes first, end it here.
  const timespec grace{kGraceSeconds, 0};
  sigtimedwait(&signals, nullptr, &grace);
  EndProcess(signal, build_running.load());
}

}  // namespace

void Interrupts::Install() {
  // Beyond the file-size limit (ulimit -f) a write then fails with "File too large" and takes
  // the path of every failed write: a message, exit status 1, no temporary file left.
  std::signal(SIGXFSZ, SIG_IGN);
  const sigset_t signals = HandledSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::thread(Watch).detach();
}

const std::atomic<bool>& Interrupts::Cancel() {
  return cancel;
}

const std::atomic<int>& Interrupts::Signal() {
  return received;
}

void Interrupts::BuildStarted() {
  std::lock_guard<std::mutex> lock(phase_mutex);
  phase = Phase::kBuilding;
  build_running.store(true);
}

void Interrupts::ImportStarted() {
  importing.store(true);
  BuildStarted();
}

std::string Interrupts::ImportStopLine(int signal) {
  const char* name = signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM" : "a signal";
  return std::string("dunecast import: interrupted by ") + name + "; nothing written";
}

bool Interrupts::PassCommitPoint() {
  std::lock_guard<std::mutex> lock(phase_mutex);
  if (phase != Phase::kBuilding) return false;
  phase = Phase::kFinishing;
  return true;
}

void Interrupts::BuildEnded() {
  build_running.store(false);
}

void Interrupts::BetweenBuilds() {
  std::lock_guard<std::mutex> lock(phase_mutex);
  phase = Phase::kIdle;
  build_running.store(false);
}

int Interrupts::ExitStatus(int status) {
  const int signal = received.load();
  return signal != 0 ? 128 + signal : status;
}

}  // namespace dunecast
