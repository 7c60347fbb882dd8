// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/RunShell.h"

namespace torvane::testing {

// A fixture for runs of the torvane program: each test gets a folder of its
// own (readable by the unprivileged runs some tests make), and Torvane runs
// the program there on a private simulated chip on virtual time.
class CommandLineFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           OneFolderName("torvane-cli-" + std::to_string(::getpid()) + "-" +
                         test->test_suite_name() + "-" + test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
  }
  void TearDown() override {
    std::filesystem::permissions(dir_, std::filesystem::perms(0755));
    std::filesystem::remove_all(dir_);
  }

  // as: a prefix for the program, such as a command that drops privileges.
  ShellResult Torvane(const std::string& args, const std::string& as = "") {
    return RunShell("cd '" + dir_.string() + "' && " + as +
                    "'" TORVANE_BINARY "' --simulate=chip.bin --sim-time " + args +
                    " </dev/null 2>&1");
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  void WriteFile(const std::string& name, const std::string& content) {
    std::ofstream(Path(name), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(Path(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;

 private:
  // Parameterised tests are named "Prefix/Suite" and "Test/N": as a path
  // that would nest folders, and removing the leaf would leave the parents.
  static std::string OneFolderName(std::string name) {
    for (char& c : name)
      if (c == '/') c = '.';
    return name;
  }
};

}  // namespace torvane::testing
