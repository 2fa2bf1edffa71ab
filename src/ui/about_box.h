#pragma once
// The about box: the program's icon, name and version, and the maker's mail and web addresses as
// links that open with the desktop's handlers.

#include <QDialog>
#include <QIcon>
#include <functional>

class QLabel;
class QUrl;

namespace kelvane {

struct AboutBoxServices {
  // Opens a mail or web address. Empty: QDesktopServices (the desktop's URL handler).
  std::function<void(const QUrl& url)> openUrl;
  // The Help button's topic. Empty: the help window (ShowHelpTopic).
  std::function<void(QWidget* owner, int context)> showHelp;
};

class TAboutBox final : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutBox(AboutBoxServices services, QWidget* owner = nullptr);

  QLabel* MailLink() const { return mail_; }
  QLabel* WebLink() const { return web_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void Open(const QUrl& url);

  AboutBoxServices services_;
  QLabel* mail_ = nullptr;
  QLabel* web_ = nullptr;
  bool centred_ = false;
};

// The program's icon: the application's window icon when it has one, else Kelvane's own drawing.
QIcon ProgramIcon();

// Shows the about box over `owner` and waits until it is closed.
void ShowAboutBox(QWidget* owner, const AboutBoxServices& services);

}  // namespace kelvane
