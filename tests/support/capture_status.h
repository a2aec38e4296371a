#pragma once
// A status sink that remembers every report, for tests.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/status_sink.h"

namespace dunecast::testing {

class CaptureStatus final : public StatusSink {
 public:
  void SetStatus(std::string_view text, bool is_error) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(text);
    if (is_error) errors_.emplace_back(text);
  }
  // Keeps the reason apart, as a front end shows it beside the status line.
  void SetError(std::string_view text, std::string_view reason) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      reasons_.emplace_back(reason);
    }
    SetStatus(text, true);
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<std::string> errors() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return errors_;
  }
  std::vector<std::string> reasons() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reasons_;
  }
  std::string last() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_.empty() ? std::string() : lines_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> errors_;
  std::vector<std::string> reasons_;
};

}  // namespace dunecast::testing
