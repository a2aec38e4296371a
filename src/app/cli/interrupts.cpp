#include "app/cli/interrupts.h"

#include <unistd.h>

#include <csignal>
#include <ctime>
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

sigset_t HandledSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  return signals;
}

[[noreturn]] void EndProcess(int signal, bool during_build) {
  const std::string line = StopMessage(signal);
  CleanUpBeforeExit(line);
  if (during_build) {
    // The status line of a build that ended here, as the build would have shown it.
    const std::string shown = (::isatty(STDERR_FILENO) ? "\r\033[K" : "") + line + "\n";
    (void)!::write(STDERR_FILENO, shown.data(), shown.size());
  }
  ::_exit(128 + signal);
}

void Watch() {
  const sigset_t signals = HandledSignals();
  int signal = 0;
  while (sigwait(&signals, &signal) != 0) {
  }
  received.store(signal);
  if (!build_running.load()) EndProcess(signal, false);
  cancel.store(true);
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
  build_running.store(true);
}

void Interrupts::BuildEnded() {
  build_running.store(false);
}

int Interrupts::ExitStatus(int status) {
  const int signal = received.load();
  return signal != 0 ? 128 + signal : status;
}

}  // namespace dunecast
