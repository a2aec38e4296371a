/*
 * Turns a CheckReport into text for people or JSON for scripts. Both forms walk the findings in
 * the order they were added and carry error and warning totals taken from Count, so the two
 * outputs agree on the numbers.
 */
#include "check/check_report.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/format.h"

namespace dunecast {

// Counts with a full pass over the findings on each call, so HasErrors and each formatter scan the
// vector again.
int CheckReport::Count(Severity severity) const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                        [&](const Finding& f) { return f.severity == severity; }));
}

std::string FormatCheckText(const CheckReport& report) {
  std::string text;
  for (const Finding& finding : report.findings) {
    // A finding with no known line (0) is placed at the bare path, as in "a.ter: warning: ...";
    // otherwise it reads "a.ter:12".
    const std::string where =
        finding.line > 0 ? Format("%s:%d", report.ter_path.c_str(), finding.line) : report.ter_path;
    text +=
        Format("%s: %s: %s\n", where.c_str(),
               finding.severity == Severity::kError ? "error" : "warning", finding.message.c_str());
    if (!finding.hint.empty()) text += "  " + finding.hint + "\n";
  }
  const int errors = report.Count(Severity::kError);
  const int warnings = report.Count(Severity::kWarning);
  if (errors == 0 && warnings == 0) {
    text += Format("%s: no problems found\n", report.ter_path.c_str());
  } else {
    // Each plural follows its own count, so 1 error and 2 warnings give "1 error, 2 warnings".
    text += Format("%s: %d error%s, %d warning%s\n", report.ter_path.c_str(), errors,
                   errors == 1 ? "" : "s", warnings, warnings == 1 ? "" : "s");
  }
  return text;
}

std::string FormatCheckJson(const CheckReport& report) {
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const Finding& finding : report.findings) {
    nlohmann::ordered_json entry = {
        {"severity", finding.severity == Severity::kError ? "error" : "warning"},
        {"kind", finding.kind},
        {"message", finding.message},
        {"hint", finding.hint},
    };
    // Section and line are left out of an entry when unknown, rather than written as empty or 0;
    // the other four keys are written for every finding, an empty hint included.
    if (!finding.section.empty()) entry["section"] = finding.section;
    if (finding.line > 0) entry["line"] = finding.line;
    findings.push_back(std::move(entry));
  }
  const nlohmann::ordered_json json = {
      {"file", report.ter_path},
      {"errors", report.Count(Severity::kError)},
      {"warnings", report.Count(Severity::kWarning)},
      {"findings", std::move(findings)},
  };
  // Paths and values are bytes as the file holds them; invalid UTF-8 becomes U+FFFD.
  return json.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace dunecast
