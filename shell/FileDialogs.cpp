#include "shell/FileDialogs.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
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

bool HasWildcard(const std::string& name) {
  return name.find_first_of("*?") != std::string::npos;
}

}  // namespace

std::unique_ptr<QFileDialog> MakeImageFileDialog(QWidget* owner, FileDialogMode mode,
                                                 const std::string& initialName) {
  const bool load = mode == FileDialogMode::Load;
  auto dialog = std::make_unique<QFileDialog>(owner, load ? kLoadDialogTitle : kSaveDialogTitle);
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
                   [edit, filter, names](const QString& name) {
                     const bool hexOnly = name == kHexFilesFilter;
                     filter->SetHexOnly(hexOnly);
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
