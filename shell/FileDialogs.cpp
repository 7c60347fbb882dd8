// SPDX-License-Identifier: GPL-2.0-or-later
#include "shell/FileDialogs.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <utility>

namespace torvane {
namespace {

// Qt reads a filter's pattern the POSIX way, where "*.*" leaves out names
// without a dot. The dialog's own name filtering is therefore turned off and
// this model decides what is listed: every folder, and the files of the
// selected filter.
class ImageFileFilter final : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  void SetHexOnly(bool hexOnly) {
    hexOnly_ = hexOnly;
    invalidateFilter();
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // The source disables the names its own filter would have hidden.
    return QSortFilterProxyModel::flags(index) | Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (!files || !hexOnly_) return true;
    const QModelIndex index = files->index(row, 0, parent);
    const QString name = files->fileName(index);
    return files->isDir(index) || name.endsWith(".hex", Qt::CaseInsensitive) ||
           name.endsWith(".ihx", Qt::CaseInsensitive) ||
           name.endsWith(".ihex", Qt::CaseInsensitive);
  }

 private:
  bool hexOnly_ = true;
};

// Load adds the default suffix only where it can be meant: under "Hexfiles",
// and only to a name that is not already a file of its own. Save keeps the
// suffix under either filter, as a typed name without one always got it.
class ImageFileDialog final : public QFileDialog {
 public:
  ImageFileDialog(QWidget* owner, const QString& caption, bool load)
      : QFileDialog(owner, caption), load_(load) {}

  void accept() override {
    if (load_) {
      const QString typed = TypedName();
      setDefaultSuffix(LoadWantsTheSuffix(typed) ? "hex" : "");
      // While the name was typed Qt selected the listed file it named with
      // the suffix, and a selection wins over the typed name: the name
      // decides now, with the suffix just chosen.
      if (!typed.isEmpty())
        for (const char* name : {"listView", "treeView"})
          if (auto* view = findChild<QAbstractItemView*>(name); view && view->selectionModel())
            view->selectionModel()->clearSelection();
    }
    QFileDialog::accept();
  }

 private:
  QString TypedName() const {
    const auto* edit = findChild<QLineEdit*>("fileNameEdit");
    return edit ? edit->text().trimmed() : QString();
  }

  bool LoadWantsTheSuffix(const QString& typed) const {
    if (selectedNameFilter() != kHexFilesFilter) return false;
    return typed.isEmpty() || !QFileInfo(QDir(directory()), typed).isFile();
  }

  bool load_;
};

bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

}  // namespace

std::unique_ptr<QFileDialog> MakeImageFileDialog(QWidget* owner, FileDialogMode mode,
                                                 const std::string& initialName) {
  const bool load = mode == FileDialogMode::Load;
  std::unique_ptr<QFileDialog> dialog =
      std::make_unique<ImageFileDialog>(owner, load ? kLoadDialogTitle : kSaveDialogTitle, load);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAcceptMode(load ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
  dialog->setFileMode(load ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog->setDefaultSuffix("hex");
  dialog->setNameFilters({kHexFilesFilter, kAllFilesFilter});
  dialog->selectNameFilter(kHexFilesFilter);
  // A pattern such as the initial "*.hex" is the filter's business already.
  if (!initialName.empty() && !HasWildcard(initialName))
    dialog->selectFile(QString::fromStdString(initialName));

  auto* filter = new ImageFileFilter(dialog.get());
  dialog->setProxyModel(filter);
  if (auto* files = qobject_cast<QFileSystemModel*>(filter->sourceModel()))
    files->setNameFilterDisables(true);
  // Switching filters gives a typed name the new filter's suffix, "*" for
  // "All files"; the name the user typed is put back then.
  auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
  auto names = std::make_shared<std::pair<QString, QString>>();  // before, now
  if (edit)
    QObject::connect(edit, &QLineEdit::textChanged, filter, [names](const QString& text) {
      names->first = std::exchange(names->second, text);
    });
  QObject::connect(dialog.get(), &QFileDialog::filterSelected, filter,
                   [dialog = dialog.get(), load, edit, filter, names](const QString& name) {
                     const bool hexOnly = name == kHexFilesFilter;
                     filter->SetHexOnly(hexOnly);
                     // Qt picks the listed file for a typed name with the
                     // suffix as it is set while the name is typed.
                     if (load) dialog->setDefaultSuffix(hexOnly ? "hex" : "");
                     if (!hexOnly && edit && edit->text().endsWith(".*"))
                       edit->setText(names->first);
                   });
  return dialog;
}

std::optional<std::string> ChooseImageFileWithDialog(QWidget* owner, FileDialogMode mode,
                                                     const std::string& initialName) {
  auto dialog = MakeImageFileDialog(owner, mode, initialName);
  dialog->setWindowModality(Qt::WindowModal);
  if (dialog->exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog->selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  QDir::setCurrent(QFileInfo(chosen.first()).absolutePath());
  return QFile::encodeName(chosen.first()).toStdString();
}

}  // namespace torvane
