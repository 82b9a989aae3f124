#include <gtest/gtest.h>

TEST(Crashmail, Placeholder) { GTEST_SKIP() << "not written yet"; }
