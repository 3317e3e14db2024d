#include "indicator/frame.h"

#include <gtest/gtest.h>

TEST(Frame, Placeholder) { EXPECT_EQ(wb::indicator::readNumber(" 12"), 12); }
