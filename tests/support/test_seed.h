#pragma once
// Seeds of randomized tests. Every such test takes its seed from here: the
// value of WB_TEST_SEED when it is set (to replay a failure), otherwise its
// own default. The seed is printed with the line that replays it and kept
// as a property of the test in the XML report; callers add it to their
// failure messages with SCOPED_TRACE(seedTrace(seed)).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace wbtest {

// The seed from WB_TEST_SEED, if it is set and a number.
inline bool seedFromEnvironment(unsigned& seed) {
  const char* text = std::getenv("WB_TEST_SEED");
  if (!text || !*text) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 0);
  if (*end != '\0') return false;
  seed = static_cast<unsigned>(v);
  return true;
}

// `fallback` unless WB_TEST_SEED is set; printed either way.
inline unsigned testSeed(unsigned fallback, const std::string& what) {
  unsigned seed = fallback;
  const bool given = seedFromEnvironment(seed);
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string test = info ? std::string(info->test_suite_name()) + "." + info->name() : what;
  std::printf("[   SEED   ] %s: %u%s (replay: WB_TEST_SEED=%u --gtest_filter=%s)\n", what.c_str(), seed,
              given ? " from WB_TEST_SEED" : "", seed, test.c_str());
  std::fflush(stdout);
  if (info) ::testing::Test::RecordProperty("seed_" + what, std::to_string(seed));
  return seed;
}

// A fresh seed for every run (a test that explores), unless WB_TEST_SEED is set.
inline unsigned freshTestSeed(const std::string& what) {
  return testSeed(static_cast<unsigned>(std::random_device{}()), what);
}

inline std::string seedTrace(unsigned seed) { return "seed " + std::to_string(seed) + " (WB_TEST_SEED to replay)"; }

}  // namespace wbtest
