#pragma once
// What the commands share about the standard streams: "-" for standard output or input, the
// check that standard output took everything written to it, and the terminal's width for the
// help and the status line.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/result.h"

namespace dunecast {

// The name a user gives for a standard stream instead of a file.
inline bool IsStandardStream(const std::string& name) {
  return name == "-";
}

// The path an output named |given| is written through: "-" is this process's standard output,
// which OutputFile writes where it stands.
std::string OutputPathFor(const std::string& given);

// "standard output" for "-", else |given|; |message| with the path the output was written
// through replaced by that name.
std::string ShownOutputName(const std::string& given);
std::string ShownOutputMessage(const std::string& message, const std::string& given);

// Everything on standard input, as bytes. The failure gives the system's reason.
Result<std::vector<uint8_t>> ReadStandardInput();

// Flushes standard output; when anything written to it was lost (a full disk, a closed
// descriptor), says so on standard error as "|who|: could not write to standard output: why"
// and returns 1, else |status|.
int FinishStandardOutput(const std::string& who, int status);

// The width of the terminal that |stream| is, from the terminal itself or else $COLUMNS; 0
// when |stream| is no terminal.
int TerminalColumns(std::FILE* stream);

// The width to wrap help to: the terminal's, and off a terminal $COLUMNS, at most 100.
int HelpColumns(std::FILE* stream);

// |text| with each line longer than |width| broken at spaces. A continuation line starts where
// the line's text starts, or in a line of two columns (an option and its description) where
// its second column does.
std::string WrapText(const std::string& text, size_t width);

}  // namespace dunecast
