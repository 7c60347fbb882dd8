// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

namespace torvane::testing {

enum class MatrixOp { Read, Write, Erase, Protect };

// One row of the fault matrix: a simulated fault, an operation, and what the
// user must be told. The GUI and the command line run the same table.
struct FaultRow {
  const char* fault;  // as --sim-fault takes it
  MatrixOp op;
  bool fails;           // the operation must count as failed
  bool errorBox;        // a "Torvane Error" box (or error line) comes up
  bool portError;       // the port, not the chip, failed (exit 2)
  const char* text;     // the last status text holds this
  bool protect = true;  // automatic protect after writing
  bool driverCable = false;
};

inline const char* OpName(MatrixOp op) {
  switch (op) {
    case MatrixOp::Read:
      return "Read";
    case MatrixOp::Write:
      return "Write";
    case MatrixOp::Erase:
      return "Erase";
    case MatrixOp::Protect:
      return "Protect";
  }
  return "?";
}

inline std::vector<FaultRow> FaultMatrixRows() {
  using Op = MatrixOp;
  const char* noInit = "Could not initialize device !!!";
  std::vector<FaultRow> rows;
  for (const char* fault : {"no-chip-high", "no-chip-low", "late-enable:33"})
    for (Op op : {Op::Read, Op::Write, Op::Erase, Op::Protect})
      rows.push_back({fault, op, true, true, false, noInit});
  rows.push_back({"late-enable:3", Op::Read, false, false, false,
                  "Finished reading 64 bytes from data EEProm."});
  rows.push_back(
      {"late-enable:3", Op::Write, false, false, false, "Chip protect procedure finished."});
  rows.push_back(
      {"late-enable:3", Op::Erase, false, false, false, "Chip erase procedure finished."});
  rows.push_back(
      {"late-enable:3", Op::Protect, false, false, false, "Chip protect procedure finished."});
  rows.push_back({"bad-cell:code:100", Op::Write, true, false, false,
                  "Error writing code word #100 to program flash."});
  rows.push_back({"bad-cell:code:100", Op::Read, false, false, false,
                  "Finished reading 64 bytes from data EEProm."});
  rows.push_back({"bad-cell:data:3", Op::Write, true, false, false,
                  "Error writing word #3 to data EEProm.", false});
  // With the automatic protect on the chip stays unprotected and the error
  // stays in place.
  rows.push_back(
      {"bad-cell:data:3", Op::Write, true, false, false, "Error writing word #3 to data EEProm."});
  rows.push_back(
      {"inverted", Op::Write, true, false, false, "Error writing code word #0 to program flash."});
  rows.push_back(
      {"inverted", Op::Read, false, false, false, "Finished reading 64 bytes from data EEProm."});
  // Gone after 200 frames: in the middle of the code flash.
  rows.push_back({"vanish:200", Op::Write, true, true, false, "Error writing code word #"});
  // The code step's closing enable fails after a complete read: the box
  // tells, the data step is skipped, and no completion text follows the
  // failure.
  rows.push_back({"vanish:200", Op::Read, true, true, false, noInit});
  rows.push_back({"vanish:1", Op::Erase, true, true, false, noInit});
  rows.push_back({"vanish:1", Op::Protect, true, true, false, noInit});
  for (Op op : {Op::Read, Op::Write, Op::Erase, Op::Protect}) {
    rows.push_back({"port-missing", op, true, true, true, "No parallel port at /dev/parport0"});
    rows.push_back({"port-forbidden", op, true, true, true, "group lp"});
    rows.push_back({"port-busy", op, true, true, true, "in use by another driver"});
  }
  // The port goes away in the middle of the operation, in either cable.
  for (bool driver : {false, true}) {
    const char* lost = "The port /dev/parport0 failed while";
    rows.push_back({"port-lost:20000", Op::Read, true, true, true, lost, true, driver});
    rows.push_back({"port-lost:20000", Op::Write, true, true, true, lost, true, driver});
    rows.push_back({"port-lost:150", Op::Erase, true, true, true, lost, true, driver});
    rows.push_back({"port-lost:250", Op::Protect, true, true, true, lost, true, driver});
  }
  return rows;
}

}  // namespace torvane::testing
