// SPDX-License-Identifier: GPL-2.0-or-later
// The Load and Save dialog itself: its set-up, what its filters list, and
// what choosing or cancelling returns.
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QtTest>

#include "shell/FileDialogs.h"

using namespace torvane;

namespace {

QStringList Listed(QFileDialog& dialog) {
  auto* view = dialog.findChild<QListView*>("listView");
  QStringList names;
  if (!view) return names;
  const QModelIndex root = view->rootIndex();
  for (int row = 0; row < view->model()->rowCount(root); ++row)
    names << view->model()->index(row, 0, root).data().toString();
  names.sort();
  return names;
}

// Once the dialog runs modally, act() gets it; then it must be ended.
void WhenDialogRuns(std::function<void(QFileDialog&)> act) {
  QTimer::singleShot(10, [act] {
    if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
      act(*dialog);
    else
      WhenDialogRuns(act);
  });
}

void Touch(const QString& path) {
  QFile file(path);
  file.open(QIODevice::WriteOnly);
}

}  // namespace

class FileDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    oldDir_ = QDir::currentPath();
    // Qt looks a typed name up in the current folder too; start in an empty one.
    QDir::setCurrent(start_.path());
    QVERIFY(folder_.isValid());
    for (const char* name : {"A.HEX", "b.hex", "c.Hex", "README", "d.bin", "e.hex.bak"})
      Touch(folder_.filePath(name));
    QDir(folder_.path()).mkdir("sub");
  }
  void cleanup() { QDir::setCurrent(oldDir_); }

  void setUp_data();
  void setUp();
  void filtersList();
  void hexFilterListsCompilerHexNames();
  void allFilesKeepsATypedName();
  void saveGivesTheSuffixAndMovesTheCurrentFolder();
  void loadWantsAnExistingFile();
  void loadSuffixOnlyWhereMeant_data();
  void loadSuffixOnlyWhereMeant();

 private:
  QTemporaryDir start_;
  QTemporaryDir folder_;
  QString oldDir_;
};

void FileDialogTest::setUp_data() {
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("title");
  QTest::addColumn<int>("acceptMode");
  QTest::addColumn<int>("fileMode");
  QTest::newRow("load") << int(FileDialogMode::Load) << "Torvane - Load"
                        << int(QFileDialog::AcceptOpen) << int(QFileDialog::ExistingFile);
  QTest::newRow("save") << int(FileDialogMode::Save) << "Torvane - Save"
                        << int(QFileDialog::AcceptSave) << int(QFileDialog::AnyFile);
}

void FileDialogTest::setUp() {
  QFETCH(int, mode);
  auto dialog = MakeImageFileDialog(nullptr, static_cast<FileDialogMode>(mode), "*.hex");
  QTEST(dialog->windowTitle(), "title");
  QTEST(int(dialog->acceptMode()), "acceptMode");
  QTEST(int(dialog->fileMode()), "fileMode");
  QCOMPARE(dialog->nameFilters(), (QStringList{"Hexfiles (*.hex)", "All files (*.*)"}));
  QCOMPARE(dialog->selectedNameFilter(), QString("Hexfiles (*.hex)"));
  QCOMPARE(dialog->defaultSuffix(), QString("hex"));
  QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
  QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
}

void FileDialogTest::hexFilterListsCompilerHexNames() {
  QTemporaryDir compiler;
  for (const char* name : {"fw.ihx", "FW.IHEX", "fw.ihx.txt", "a.hex"})
    Touch(compiler.filePath(name));
  auto dialog = MakeImageFileDialog(nullptr, FileDialogMode::Load, "*.hex");
  dialog->setDirectory(compiler.path());
  dialog->show();
  QTRY_COMPARE(Listed(*dialog), (QStringList{"FW.IHEX", "a.hex", "fw.ihx"}));
}

void FileDialogTest::filtersList() {
  auto dialog = MakeImageFileDialog(nullptr, FileDialogMode::Load, "*.hex");
  dialog->setDirectory(folder_.path());
  dialog->show();
  const QStringList hexFiles{"A.HEX", "b.hex", "c.Hex", "sub"};
  QTRY_COMPARE(Listed(*dialog), hexFiles);
  auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
  QVERIFY(types);
  types->setFocus();
  QTest::keyClick(types, Qt::Key_Down);  // as the user picks "All files"
  QCOMPARE(types->currentText(), QString("All files (*.*)"));
  QTRY_COMPARE(Listed(*dialog),
               (QStringList{"A.HEX", "README", "b.hex", "c.Hex", "d.bin", "e.hex.bak", "sub"}));
  QTest::keyClick(types, Qt::Key_Up);
  QTRY_COMPARE(Listed(*dialog), hexFiles);
}

void FileDialogTest::allFilesKeepsATypedName() {
  auto dialog = MakeImageFileDialog(nullptr, FileDialogMode::Save, "*.hex");
  dialog->show();
  auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
  auto* types = dialog->findChild<QComboBox*>("fileTypeCombo");
  QVERIFY(name && types);
  name->setText("image.bin");
  QTest::keyClick(types, Qt::Key_Down);
  QCOMPARE(name->text(), QString("image.bin"));
}

void FileDialogTest::saveGivesTheSuffixAndMovesTheCurrentFolder() {
  WhenDialogRuns([this](QFileDialog& dialog) {
    dialog.setDirectory(folder_.path());
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText("image");
    static_cast<QDialog&>(dialog).accept();  // as the Open or Save button does
  });
  const auto chosen = ChooseImageFileWithDialog(nullptr, FileDialogMode::Save, "*.hex");
  QVERIFY(chosen);
  QCOMPARE(QString::fromStdString(*chosen), folder_.filePath("image.hex"));
  QCOMPARE(QDir::currentPath(), QDir(folder_.path()).canonicalPath());
}

void FileDialogTest::loadWantsAnExistingFile() {
  bool told = false;
  bool stayedOpen = false;
  WhenDialogRuns([&](QFileDialog& dialog) {
    dialog.setDirectory(folder_.path());
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText("missing.hex");
    // The dialog says so in a box of its own, which the user closes.
    QTimer::singleShot(10, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        told = true;
        box->close();
      }
    });
    static_cast<QDialog&>(dialog).accept();
    stayedOpen = dialog.isVisible();
    dialog.reject();
  });
  QCOMPARE(ChooseImageFileWithDialog(nullptr, FileDialogMode::Load, "*.hex"), std::nullopt);
  QVERIFY(told);
  QVERIFY(stayedOpen);
  QCOMPARE(QDir::currentPath(), start_.path());
}

void FileDialogTest::loadSuffixOnlyWhereMeant_data() {
  QTest::addColumn<QString>("filter");
  QTest::addColumn<QString>("typed");
  QTest::addColumn<QString>("chosen");  // empty: the dialog says the file is missing
  const QString hex = kHexFilesFilter, all = kAllFilesFilter;
  QTest::newRow("hex: b finds b.hex") << hex << "b"
                                      << "b.hex";
  QTest::newRow("hex: README is a file") << hex << "README"
                                         << "README";
  QTest::newRow("all: README as typed") << all << "README"
                                        << "README";
  QTest::newRow("all: b is no file") << all << "b"
                                     << "";
  QTest::newRow("all: d.bin") << all << "d.bin"
                              << "d.bin";
}

void FileDialogTest::loadSuffixOnlyWhereMeant() {
  QFETCH(QString, filter);
  QFETCH(QString, typed);
  QFETCH(QString, chosen);
  bool told = false;
  WhenDialogRuns([&](QFileDialog& dialog) {
    dialog.setDirectory(folder_.path());
    // The filter is chosen as the user chooses it, in the list of types.
    if (filter != kHexFilesFilter)
      QTest::keyClick(dialog.findChild<QComboBox*>("fileTypeCombo"), Qt::Key_Down);
    QCOMPARE(dialog.selectedNameFilter(), filter);
    dialog.findChild<QLineEdit*>("fileNameEdit")->setText(typed);
    QTimer::singleShot(10, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        told = true;
        box->close();
      }
    });
    static_cast<QDialog&>(dialog).accept();
    if (dialog.isVisible()) dialog.reject();
  });
  const auto result = ChooseImageFileWithDialog(nullptr, FileDialogMode::Load, "*.hex");
  if (chosen.isEmpty()) {
    QCOMPARE(QString::fromStdString(result.value_or("(none)")), QString("(none)"));
    QVERIFY(told);
  } else {
    QVERIFY(result);
    QCOMPARE(QString::fromStdString(*result), folder_.filePath(chosen));
    QVERIFY(!told);
  }
}

QTEST_MAIN(FileDialogTest)
#include "FileDialogTest.moc"
