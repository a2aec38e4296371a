#pragma once
// The example projects the end-to-end tests share: generated and built once per test run by
// tests/e2e/make_examples.sh (a CTest fixture) into a directory the tests only read.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace dunecast::testing {

// Every example, each terrain type and texture format among them.
inline constexpr const char* kExampleNames[] = {
    "tiny",   "strip",    "valley",   "mesa16", "twins",     "hills",   "paged565",
    "paged8", "track888", "trackfif", "track8", "quarry555", "baja565", "national888"};

// A file of the shared examples, such as "a/tiny.trn".
inline std::string SharedExample(const std::string& name) {
  return std::string(DUNECAST_EXAMPLES_DIR) + "/" + name;
}

// Makes the shared examples when the test program runs without CTest's fixture.
inline void MakeSharedExamples() {
  if (Exists(SharedExample("complete"))) return;
  const std::string command = std::string(DUNECAST_MAKE_EXAMPLES) + " " + DUNECAST_EXAMPLES_DIR +
                              " " + DUNECAST_MKEXAMPLE + " " + DUNECAST_BINARY;
  ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace dunecast::testing
