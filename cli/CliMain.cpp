#include "cli/CommandLineMain.h"

int main(int argc, char** argv) {
  return torvane::RunCommandLine(argc, argv, nullptr);
}
