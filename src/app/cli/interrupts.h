#pragma once
// Ctrl-C (SIGINT) and SIGTERM on the command line. Install() blocks both signals in the
// calling thread, and so in every thread started later, and hands them to a thread of their
// own, which may do what a signal handler may not. During a build a signal asks the build to
// stop: the build notices at its next check, discards its temporary output, ends its log with
// "build interrupted by SIGINT" and the command exits with 128 + the signal (130, 143). When
// the build does not end within a moment, or a second signal comes, that thread removes the
// temporary files and ends the log itself and ends the process. Outside a build a signal ends
// the process at once, after removing the temporary file of an unfinished output.

#include <atomic>
#include <string>

namespace dunecast {

class Interrupts {
 public:
  // First thing in main, before any other thread starts. Also ignores SIGXFSZ, so that a
  // file growing beyond the file-size limit is a failed write, reported as such.
  static void Install();

  // What a build polls: set by the first signal during a build.
  static const std::atomic<bool>& Cancel();
  // The first signal received, 0 before any.
  static const std::atomic<int>& Signal();

  // Between these, a signal asks the build to stop instead of ending the process.
  static void BuildStarted();
  static void BuildEnded();
  // For a command that runs build after build (watch): after a build, a signal ends the
  // process at once again, as before the first build.
  static void BetweenBuilds();
  // The same for an import (which BuildEnded ends): it stops between two steps, removes its
  // staging folder and says ImportStopLine.
  static void ImportStarted();
  static std::string ImportStopLine(int signal);
  // The build's commit point (BuildOptions::commit_point): true when no signal came first.
  // From then on the build's outcome is its own: a signal is no longer acted on, and the
  // exit status is the build's (0 once the .trn is in place and "Done processing" logged).
  static bool PassCommitPoint();

  // |status|, or 128 + the signal when one was acted on.
  static int ExitStatus(int status);
};

}  // namespace dunecast
