#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace torvane {
namespace {

LaunchOptions Parse(std::vector<std::string> args) {
  LaunchOptions options;
  std::string error;
  EXPECT_TRUE(ParseCommandLine(args, options, error)) << error;
  return options;
}

TEST(CommandLine, CommandsAndOptions) {
  auto o = Parse({"write", "fw.hex", "--port", "lpt2", "--cable=driver", "--no-data", "--yes",
                  "--simulate=/tmp/x.bin", "--sim-time", "--sim-fault", "bad-cell:code:0x10",
                  "--trace", "t.txt"});
  EXPECT_EQ(o.command, "write");
  EXPECT_EQ(o.file, "fw.hex");
  EXPECT_EQ(o.portIndex, 1);
  EXPECT_EQ(o.driverCable, true);
  EXPECT_EQ(o.data, false);
  EXPECT_FALSE(o.code.has_value());
  EXPECT_TRUE(o.yes);
  EXPECT_TRUE(o.simulate);
  EXPECT_EQ(o.simState, "/tmp/x.bin");
  EXPECT_TRUE(o.simTime);
  EXPECT_EQ(o.simFaults.badCodeCell, 16u);
  EXPECT_EQ(o.traceFile, "t.txt");

  o = Parse({"--port=/dev/parport7", "--access", "direct"});
  EXPECT_TRUE(o.command.empty()) << "no command: the window";
  EXPECT_EQ(o.portDevice, "/dev/parport7");
  EXPECT_EQ(o.access, LaunchOptions::Access::Direct);
  EXPECT_TRUE(Parse({"erase", "--simulate"}).simState.empty());
  EXPECT_EQ(Parse({"--port", "/dev/parport255"}).portDevice, "/dev/parport255");
  EXPECT_EQ(Parse({"--port", "/dev/parport2"}).portIndex, 2);
  EXPECT_EQ(Parse({"write", "x", "--format", "hex"}).hexForm, true);
  EXPECT_EQ(Parse({"write", "x", "--format=bin"}).hexForm, false);
  EXPECT_FALSE(Parse({"write", "x"}).hexForm.has_value());
}

TEST(CommandLine, RefusesWhatItCannotDo) {
  const std::vector<std::vector<std::string>> bad = {
      {"read"},                 // no file
      {"erase", "x.hex"},       // file where none belongs
      {"program", "x.hex"},     // unknown command
      {"--port", "lpt4"},       // unknown port
      {"--access", "usb"},      // unknown access
      {"--cable"},              // value missing
      {"--sim-fault", "melt"},  // unknown fault
      {"--sim-time"},           // needs --simulate
      {"--bogus"},              // unknown option
      {"--yes=1"},              // flag with a value
  };
  for (const auto& args : bad) {
    LaunchOptions options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine(args, options, error)) << args[0];
    EXPECT_FALSE(error.empty());
  }
}

TEST(CommandLine, NumbersAreRangeCheckedAndFormatsKnown) {
  for (const char* port : {"/dev/parport2147483648", "/dev/parport99999999999999999999",
                           "/dev/parport256", "/dev/parport+1", "/dev/parport-1", "/dev/parport"}) {
    LaunchOptions options;
    std::string error;
    EXPECT_FALSE(ParseCommandLine({"--port", port, "erase"}, options, error)) << port;
    EXPECT_NE(error.find("unknown port"), std::string::npos) << error;
  }
  LaunchOptions options;
  std::string error;
  EXPECT_FALSE(ParseCommandLine({"--format", "ihx", "read", "x"}, options, error));
  EXPECT_EQ(error, "unknown format 'ihx' (use hex or bin)");
}

}  // namespace
}  // namespace torvane
