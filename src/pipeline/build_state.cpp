/*
 * Turns the signal that stopped a build into its last reported line; 0 means a cancel request that
 * no signal made.
 */
#include "pipeline/build_state.h"

#include <csignal>

#include "base/format.h"

namespace dunecast {

std::string StopMessage(int signal) {
  switch (signal) {
    case 0:
      return "build cancelled";
    case SIGINT:
      return "build interrupted by SIGINT";
    case SIGTERM:
      return "build interrupted by SIGTERM";
    // Any other signal is reported by its number alone.
    default:
      return Format("build interrupted by signal %d", signal);
  }
}

}  // namespace dunecast
