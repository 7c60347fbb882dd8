// SPDX-License-Identifier: GPL-2.0-or-later
// The fault matrix in the window: every failure reaches the user with its
// text, every job releases the busy flag, and nothing hangs.
#include <QProgressBar>
#include <QtTest>

#include "tests/shell/GuiRig.h"
#include "tests/support/FaultMatrix.h"

using namespace torvane;
using namespace torvane::testing;

Q_DECLARE_METATYPE(torvane::testing::FaultRow)

class FaultMatrixTest : public QObject {
  Q_OBJECT

 private slots:
  void everyFaultReachesTheUser_data() {
    QTest::addColumn<FaultRow>("row");
    for (const FaultRow& row : FaultMatrixRows()) {
      const std::string name = std::string(row.fault) + " " + OpName(row.op) +
                               (row.protect ? "" : " no-protect") +
                               (row.driverCable ? " driver" : "");
      QTest::newRow(name.c_str()) << row;
    }
  }

  void everyFaultReachesTheUser() {
    QFETCH(FaultRow, row);
    GuiRig rig;
    rig.Start();
    SimFaults faults;
    std::string error;
    QVERIFY2(ParseSimFault(row.fault, faults, error), error.c_str());
    rig.Chip().SetFaults(faults);
    if (!row.protect) rig.Choose(kCmdAutoProtect);
    if (row.driverCable) rig.Choose(kCmdDriverMode);
    const unsigned failuresBefore = rig.State().Outcomes.FailureCount;

    switch (row.op) {
      case MatrixOp::Read:
        rig.Choose(kCmdRead);
        break;
      case MatrixOp::Write:
        rig.Choose(kCmdWrite);
        break;
      case MatrixOp::Erase:
        rig.Choose(kCmdErase);
        break;
      case MatrixOp::Protect:
        rig.Choose(kCmdProtect);
        break;
    }
    QVERIFY2(rig.WaitUntilIdle(), "the busy flag was never released");

    QCOMPARE(rig.State().Outcomes.FailureCount != failuresBefore, row.fails);
    QCOMPARE(!rig.Desktop().errors.empty(), row.errorBox);
    QVERIFY2(rig.StatusText().contains(QString::fromUtf8(row.text)), qPrintable(rig.StatusText()));
    // Each error box says what failed: the chip or the port.
    for (const std::string& box : rig.Desktop().errors)
      QVERIFY2(box.rfind("Fatal error:\n\n", 0) == 0, box.c_str());
    QVERIFY2(!rig.Window().Progress()->isVisible(), "the progress bar is hidden again");
  }
};

QTEST_MAIN(FaultMatrixTest)
#include "FaultMatrixTest.moc"
