#pragma once
// What `dunecast check` found in a specifier: the refusals a build would report (with the
// build's own message) and warnings about what a build does without a word, each explained.

#include <string>
#include <vector>

namespace dunecast {

enum class Severity { kError, kWarning };

struct Finding {
  Severity severity = Severity::kWarning;
  std::string kind;     // for scripts: "refusal", "clamped-samples", "trailing-comment", ...
  std::string message;  // a refusal's message is the build's, word for word
  std::string hint;     // what was found and what is expected, in plain words
  std::string section;  // the .ter section it is about, when there is one
  int line = 0;         // the .ter line it is about, when known
};

struct CheckReport {
  std::string ter_path;
  std::vector<Finding> findings;

  int Count(Severity severity) const;
  bool HasErrors() const { return Count(Severity::kError) > 0; }
};

// One finding per entry, each with its hint indented below it, and a last line with the counts.
std::string FormatCheckText(const CheckReport& report);
// {"file", "errors", "warnings", "findings": [{"severity", "kind", "message", "hint",
// "section", "line"}]}; strings that are not UTF-8 are repaired.
std::string FormatCheckJson(const CheckReport& report);

}  // namespace dunecast
