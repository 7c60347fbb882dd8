// SPDX-License-Identifier: GPL-2.0-or-later
// --access gpio and --gpio on the command line, and the real program on a
// machine without GPIO chips.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "port/gpio/GpioLines.h"
#include "tests/support/DeviceNode.h"
#include "tests/support/RunShell.h"
#include "tests/support/TempFolder.h"

namespace torvane {
namespace {

TEST(GpioOption, ChipAndLinesReachTheOptions) {
  LaunchOptions o;
  std::string error;
  ASSERT_TRUE(ParseCommandLine(
      {"--access", "gpio", "--gpio", "gpiochip0:10,11,25,9", "read", "x.hex"}, o, error))
      << error;
  EXPECT_EQ(o.access, LaunchOptions::Access::Gpio);
  ASSERT_TRUE(o.gpio);
  EXPECT_EQ(o.gpio->chip, "gpiochip0");
  EXPECT_EQ(o.gpio->mosi, 10u);
  EXPECT_EQ(o.gpio->sck, 11u);
  EXPECT_EQ(o.gpio->rst, 25u);
  EXPECT_EQ(o.gpio->miso, 9u);
  EXPECT_EQ(DescribeGpioLines(*o.gpio), "GPIO cable on gpiochip0: MOSI 10, SCK 11, RST 25, MISO 9");

  // A path, itself with a colon, given with "=".
  LaunchOptions p;
  ASSERT_TRUE(ParseCommandLine({"--gpio=/dev/by-id/a:b:0,1,2,3", "--access=gpio"}, p, error))
      << error;
  EXPECT_EQ(p.gpio->chip, "/dev/by-id/a:b");
  EXPECT_EQ(p.gpio->miso, 3u);
}

struct BadGpio {
  std::vector<std::string> args;
  const char* error;
};

TEST(GpioOption, RefusesWhatCannotBeACable) {
  const std::string form = "give CHIP:MOSI,SCK,RST,MISO, for example gpiochip0:10,11,25,9";
  const BadGpio cases[] = {
      {{"--access", "gpio"}, "--access gpio needs --gpio CHIP:MOSI,SCK,RST,MISO"},
      {{"--gpio", "gpiochip0:1,2,3,4"}, "--gpio needs --access gpio"},
      {{"--access", "ppdev", "--gpio", "gpiochip0:1,2,3,4"}, "--gpio needs --access gpio"},
      {{"--access", "usb"}, "unknown access 'usb' (use ppdev, direct, gpio or bridge)"},
      {{"--access", "gpio", "--gpio"}, "--gpio needs a value"},
      {{"--gpio", "gpiochip0"},
       "--gpio gpiochip0: give CHIP:MOSI,SCK,RST,MISO, for example "
       "gpiochip0:10,11,25,9"},
      {{"--gpio", ":1,2,3,4"},
       "--gpio :1,2,3,4: give CHIP:MOSI,SCK,RST,MISO, for example "
       "gpiochip0:10,11,25,9"},
      {{"--gpio", "gpiochip0:1,2,3"},
       "--gpio gpiochip0:1,2,3: four line offsets are needed: give "
       "CHIP:MOSI,SCK,RST,MISO, for example gpiochip0:10,11,25,9"},
      {{"--gpio", "gpiochip0:1,2,3,4,5"},
       "--gpio gpiochip0:1,2,3,4,5: four line offsets are needed: give CHIP:MOSI,SCK,RST,MISO, for "
       "example gpiochip0:10,11,25,9"},
      {{"--gpio", "gpiochip0:1,2,-3,4"},
       "--gpio gpiochip0:1,2,-3,4: '-3' is not a line offset: give CHIP:MOSI,SCK,RST,MISO, for "
       "example gpiochip0:10,11,25,9"},
      {{"--gpio", "gpiochip0:1,,3,4"},
       "--gpio gpiochip0:1,,3,4: '' is not a line offset: give CHIP:MOSI,SCK,RST,MISO, for "
       "example gpiochip0:10,11,25,9"},
      {{"--gpio", "gpiochip0:10,11,25,10"},
       "--gpio gpiochip0:10,11,25,10: MOSI, SCK, RST and MISO need four different lines"},
  };
  for (const BadGpio& c : cases) {
    LaunchOptions options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(c.args, options, error)) << c.args[0];
    EXPECT_EQ(error, c.error);
  }
}

struct NoChipRun {
  std::string args;
  std::string text;
};

// The real program with the real libgpiod: this machine has no GPIO chip. A
// name that leads to a file or a device of another kind is refused before
// anything is opened for writing (a watch on the folder sees every file
// closed after writing).
TEST(GpioOption, ProgramWithoutTheChipExitsWithTheText) {
  testing::TempFolder dir;
  const std::string file = dir / "passwd";
  testing::WriteFileBytes(file, "root:x:0:0::/root:/bin/sh\n");
  std::vector<NoChipRun> runs = {
      {"--access gpio --gpio gpiochip9:1,2,3,4 read x.hex",
       "No GPIO chip gpiochip9: `gpiodetect` lists the chips"},
      {"--access gpio --gpio /dev/.." + file + ":1,2,3,4 erase",
       "/dev/.." + file + " is not a GPIO chip: `gpiodetect` lists the chips"},
      {"--access gpio --gpio ../.." + file + ":1,2,3,4 erase",
       "../.." + file + " is not a GPIO chip"},
  };
  if (testing::MakeDeviceNode(dir / "null", testing::kNullDevice))
    runs.push_back({"--access gpio --gpio /dev/.." + (dir / "null") + ":1,2,3,4 erase",
                    "null is not a GPIO chip: `gpiodetect` lists the chips"});
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.Path().c_str(), IN_CLOSE_WRITE), 0);
  for (const NoChipRun& run : runs) {
    const auto r = testing::RunShell("cd '" + dir.Path().string() + "' && '" TORVANE_BINARY "' " +
                                     run.args + " </dev/null 2>&1");
    EXPECT_EQ(r.exitCode, 2) << run.args << "\n" << r.output;
    EXPECT_NE(r.output.find(run.text), std::string::npos) << run.args << "\n" << r.output;
  }
  char events[4096];
  EXPECT_LE(read(watch, events, sizeof events), 0) << "a file was opened for writing";
  close(watch);
  EXPECT_FALSE(std::filesystem::exists(dir / "x.hex")) << "nothing read, nothing saved";
}

}  // namespace
}  // namespace torvane
