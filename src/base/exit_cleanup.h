#pragma once
// What must not outlive a process that has to end at once (a second Ctrl-C, a build that does
// not stop in time): the temporary files of unfinished outputs, which are removed, and the
// open logs, which get a last line saying why the work stopped. AtomicOutputFile and the
// Reporter register themselves here; the command line's interrupt handling calls
// CleanUpBeforeExit from its own thread just before it ends the process.

#include <string>
#include <string_view>

namespace dunecast {

void RegisterTemporaryFile(const std::string& path);
void UnregisterTemporaryFile(const std::string& path);
// A folder of unfinished outputs (an import's staging folder), removed with what it holds.
void RegisterTemporaryDirectory(const std::string& path);
void UnregisterTemporaryDirectory(const std::string& path);
void RegisterOpenLog(int fd);
void UnregisterOpenLog(int fd);

// Removes every registered temporary file and folder and appends |last_line| and a line end to
// every registered log. Later registrations are refused, so that nothing new appears between this
// call and the end of the process.
void CleanUpBeforeExit(std::string_view last_line);

}  // namespace dunecast
