#include <gtest/gtest.h>

#include "tests/support/runner.h"

namespace morva {
namespace {

TEST(Cli, Placeholder) {
  const testing::RunResult r = testing::run_program(MORVA_EXE, {});
  EXPECT_EQ(r.status, 9);
}

}  // namespace
}  // namespace morva
