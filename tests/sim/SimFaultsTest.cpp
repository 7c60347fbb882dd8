// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "sim/SimulatedChip.h"

namespace torvane {
namespace {

TEST(SimFaultParse, EachNameSetsItsFault) {
  struct Case {
    const char* text;
    bool (*holds)(const SimFaults&);
  };
  const Case cases[] = {
      {"no-chip-high", [](const SimFaults& f) { return f.noChip == SimFaults::NoChip::MisoHigh; }},
      {"no-chip-low", [](const SimFaults& f) { return f.noChip == SimFaults::NoChip::MisoLow; }},
      {"late-enable:3", [](const SimFaults& f) { return f.lateEnableAttempt == 3; }},
      {"late-enable:0x20", [](const SimFaults& f) { return f.lateEnableAttempt == 32; }},
      {"bad-cell:code:0x1FFF", [](const SimFaults& f) { return f.badCodeCell == 0x1FFFu; }},
      {"bad-cell:data:2047", [](const SimFaults& f) { return f.badDataCell == 2047u; }},
      {"inverted", [](const SimFaults& f) { return f.inverted; }},
      {"vanish:0", [](const SimFaults& f) { return f.vanishAfterFrames == 0u; }},
      {"vanish:0XfF", [](const SimFaults& f) { return f.vanishAfterFrames == 255u; }},
      {"port-missing", [](const SimFaults& f) { return f.port == SimFaults::PortFault::Missing; }},
      {"port-forbidden",
       [](const SimFaults& f) { return f.port == SimFaults::PortFault::Forbidden; }},
      {"port-busy", [](const SimFaults& f) { return f.port == SimFaults::PortFault::Busy; }},
      {"port-lost:5000", [](const SimFaults& f) { return f.portLostAfter == 5000u; }},
      {"slow-write:0x100:8",
       [](const SimFaults& f) {
         return f.slowWrite && f.slowWrite->address == 0x100 && f.slowWrite->ns == 8'000'000;
       }},
      {"slow-write:8191:0.25",
       [](const SimFaults& f) {
         return f.slowWrite && f.slowWrite->address == 8191 && f.slowWrite->ns == 250'000;
       }},
  };
  for (const Case& c : cases) {
    SimFaults faults;
    std::string error;
    EXPECT_TRUE(ParseSimFault(c.text, faults, error)) << c.text << ": " << error;
    EXPECT_TRUE(c.holds(faults)) << c.text;
  }
}

TEST(SimFaultParse, FaultsAddUp) {
  SimFaults faults;
  std::string error;
  ASSERT_TRUE(ParseSimFault("inverted", faults, error));
  ASSERT_TRUE(ParseSimFault("late-enable:2", faults, error));
  EXPECT_TRUE(faults.inverted);
  EXPECT_EQ(faults.lateEnableAttempt, 2u);
}

TEST(SimFaultParse, BadInputIsRefusedWithAReason) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "Unknown simulated fault"},
      {"no-chip", "Unknown simulated fault"},
      {"Inverted", "Unknown simulated fault"},
      {"bad-cell:eeprom:1", "Unknown simulated fault"},
      {"late-enable:", "needs a decimal or 0x-hex number"},
      {"late-enable:3x", "needs a decimal or 0x-hex number"},
      {"late-enable:-1", "needs a decimal or 0x-hex number"},
      {"vanish:0x", "needs a decimal or 0x-hex number"},
      {"vanish: 5", "needs a decimal or 0x-hex number"},
      {"vanish:4294967296", "needs a decimal or 0x-hex number"},
      {"bad-cell:code:8192", "outside the code flash"},
      {"bad-cell:data:0x800", "outside the data EEPROM"},
      {"slow-write:5", "needs an address and a time in milliseconds"},
      {"slow-write:5:0", "needs an address and a time in milliseconds"},
      {"slow-write:5:-1", "needs an address and a time in milliseconds"},
      {"slow-write:5:1001", "needs an address and a time in milliseconds"},
      {"slow-write:x:8", "needs an address and a time in milliseconds"},
      {"slow-write:8192:8", "outside the code flash"},
  };
  for (const auto& [text, reason] : cases) {
    SimFaults faults;
    std::string error;
    EXPECT_FALSE(ParseSimFault(text, faults, error)) << text;
    EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
    EXPECT_NE(error.find(std::string("'") + text + "'"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace torvane
