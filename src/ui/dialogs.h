#pragma once
// The file dialogs the main window opens, as it sees them: the Add dialog and the folder browser.
// The window never draws a dialog itself, so tests answer these without a display.

#include <string>
#include <vector>

namespace kelvane {

// One entry of a file dialog's type list: the text shown ("QZ volumes (*.s*)") and the names it
// lets through ("*.s*"). A pattern of "*.*" means every file, with or without an extension.
struct FileFilter {
  std::string description;
  std::string pattern;
};

struct OpenFilesRequest {
  std::string title;
  std::string folder;  // where the dialog starts
  std::vector<FileFilter> filters;
  int selectedFilter = 0;    // the filter chosen when the dialog opens
  std::string selectedFile;  // the file name preset in the dialog, if any
  bool several = true;       // more than one file may be chosen
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The existing files the user chose, as full names; empty when the user cancelled.
  virtual std::vector<std::string> OpenFiles(const OpenFilesRequest& request) = 0;
  // The folder browser with a free-space line: the chosen folder, empty when the user cancelled.
  // An initial folder that does not exist opens the browser without a preselection.
  virtual std::string BrowseForFolder(const std::string& title,
                                      const std::string& initialFolder) = 0;
};

}  // namespace kelvane
