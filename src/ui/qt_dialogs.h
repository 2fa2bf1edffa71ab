#pragma once
// The Qt forms of the window's small interfaces: message boxes, the Add dialog and the folder
// browser, plus centring a window on its screen.

#include <QDialog>
#include <string>

#include "shell/message_box.h"
#include "ui/dialogs.h"

class QLabel;
class QModelIndex;
class QPushButton;
class QTreeView;
class QFileSystemModel;
class QWidget;

namespace kelvane {

class DiskServices;

// Message boxes owned by the window the user is working in (the modal dialog on top, else the
// active window).
class QtMessagePresenter final : public MessagePresenter {
 public:
  MessageAnswer Ask(const MessageRequest& box) override;
};

class QtFileDialogs final : public FileDialogs {
 public:
  std::vector<std::string> OpenFiles(const OpenFilesRequest& request) override;
  std::string BrowseForFolder(const std::string& title, const std::string& initialFolder) override;
};

// The folder browser: the folder tree from the root, and below it the free space of the drive
// that holds the selected folder ("Free disk space: N bytes"; -1 when it cannot be measured).
class FolderBrowser final : public QDialog {
 public:
  FolderBrowser(QWidget* owner, const std::string& title, const std::string& initialFolder,
                const DiskServices& disks);

  std::string SelectedFolder() const;
  QString StatusText() const;

 private:
  void SelectionChanged(const QModelIndex& current);

  const DiskServices& disks_;
  QFileSystemModel* model_;
  QTreeView* tree_;
  QLabel* status_;
};

// Moves the window to the middle of its screen's work area, leaving its size alone.
void CenterWindow(QWidget* window);

// A path as the file system spells it (bytes) to and from Qt's text form.
QString PathText(const std::string& path);
std::string PathBytes(const QString& path);

}  // namespace kelvane
