#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace benchloft::testing {

// Whether every program the tests use must be present: scripts/test installs all of them (sshd,
// sftp, openssl, lsof, dig, ping, a Python venv, the Secret Service, bash …) and sets
// BENCHLOFT_REQUIRE_PROGRAMS=1, so there a missing one is a broken install step, not a reason
// to skip. On a developer's machine the variable is unset and such a test skips.
[[nodiscard]] inline bool programsRequired() {
  const char* value = std::getenv("BENCHLOFT_REQUIRE_PROGRAMS");
  return value != nullptr && std::string_view(value) == "1";
}

}  // namespace benchloft::testing

// Used like GTEST_SKIP() where a test cannot run because a program or service it uses is
// missing: `if (!hasDig()) BENCHLOFT_MISSING_PROGRAM() << "dig is not installed";`. Skips with the
// sentence, or fails with it when programs are required (see programsRequired). Only for what
// scripts/test installs; a registry that does not answer stays a GTEST_SKIP().
#define BENCHLOFT_MISSING_PROGRAM()                                                              \
  return ::testing::internal::AssertHelper(                                                      \
             ::benchloft::testing::programsRequired() ? ::testing::TestPartResult::kFatalFailure \
                                                      : ::testing::TestPartResult::kSkip,        \
             __FILE__, __LINE__,                                                                 \
             ::benchloft::testing::programsRequired()                                            \
                 ? "A program the test uses is missing, and scripts/test requires them all"      \
                 : "") = ::testing::Message()
