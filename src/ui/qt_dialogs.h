#pragma once
// The Qt forms of the window's small interfaces: message boxes, the Add dialog and the
// desktop's folder chooser, plus centring a window on its screen.

#include <QDialog>
#include <string>

#include "shell/message_box.h"
#include "ui/dialogs.h"

class QWidget;

namespace kelvane {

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

// Moves the window to the middle of its screen's work area, leaving its size alone.
void CenterWindow(QWidget* window);

// A path as the file system spells it (bytes) to and from Qt's text form.
QString PathText(const std::string& path);
std::string PathBytes(const QString& path);

}  // namespace kelvane
