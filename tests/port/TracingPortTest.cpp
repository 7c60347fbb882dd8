// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "port/TracingPort.h"

namespace torvane {
namespace {

TEST(TracingPort, LineFormat) {
  EXPECT_EQ(TracingPort::FormatLine(1'031'250, true, 0x378, 0x82), "1031.250 W 378 82");
  EXPECT_EQ(TracingPort::FormatLine(0, false, 0x379, 0x05), "0.000 R 379 05");
  EXPECT_EQ(TracingPort::FormatLine(12'345'678'901, true, 0x3BC, 0xFF), "12345678.901 W 3BC FF");
}

}  // namespace
}  // namespace torvane
