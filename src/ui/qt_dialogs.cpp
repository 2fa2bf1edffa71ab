#include "ui/qt_dialogs.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "run/source_list.h"
#include "shell/path_services.h"
#include "ui/controls.h"
#include "ui/qt_text.h"

namespace kelvane {
namespace {

// Dialogs belong to the window the user works in: the modal dialog on top, else the active one.
QWidget* OwnerWindow() {
  QWidget* owner = QApplication::activeModalWidget();
  return owner != nullptr ? owner : QApplication::activeWindow();
}

QMessageBox::Icon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information:
      return QMessageBox::Information;
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Question:
      return QMessageBox::Question;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

struct ButtonSet {
  QMessageBox::StandardButtons buttons;
  QMessageBox::StandardButton escape;  // what closing the box answers: the answer that stops
};

ButtonSet ButtonsOf(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::OkCancel:
      return {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel};
    case MessageButtons::YesNo:
      return {QMessageBox::Yes | QMessageBox::No, QMessageBox::No};
    case MessageButtons::YesNoCancel:
      return {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel};
    case MessageButtons::AbortRetryIgnore:
      return {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort};
    case MessageButtons::RetryCancel:
      return {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::Cancel};
    case MessageButtons::ReplaceQuestion:  // buttons of their own: see OwnButtons
    case MessageButtons::LocateQuestion:
    case MessageButtons::Ok:
      break;
  }
  return {QMessageBox::Ok, QMessageBox::Ok};
}

MessageAnswer AnswerOf(int button) {
  switch (button) {
    case QMessageBox::Ok:
      return MessageAnswer::Ok;
    case QMessageBox::Yes:
      return MessageAnswer::Yes;
    case QMessageBox::No:
      return MessageAnswer::No;
    case QMessageBox::Abort:
      return MessageAnswer::Abort;
    case QMessageBox::Retry:
      return MessageAnswer::Retry;
    case QMessageBox::Ignore:
      return MessageAnswer::Ignore;
    default:
      return MessageAnswer::Cancel;
  }
}

// Qt reads the patterns from the last parentheses of a filter and, with the details hidden, shows
// the text before them: "QZ volumes (*.s*) (*.s*)" shows as "QZ volumes (*.s*)". "*.*" means every
// file here as it does on Windows; on Linux the pattern itself would skip names without a dot.
QString FilterText(const FileFilter& filter) {
  const std::string pattern = filter.pattern == "*.*" ? "*" : filter.pattern;
  return QtString(filter.description) + QStringLiteral(" (") + QtString(pattern) + QLatin1Char(')');
}

}  // namespace

QString PathText(const std::string& path) {
  return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string PathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The questions whose buttons say what they do; the last one stops, and is what Escape answers.
std::vector<std::pair<const char*, MessageAnswer>> OwnButtons(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::ReplaceQuestion:
      return {{"&Replace", MessageAnswer::Yes},
              {"Replace &all", MessageAnswer::ReplaceAll},
              {"Another &folder...", MessageAnswer::OtherFolder},
              {"Cancel", MessageAnswer::Cancel}};
    case MessageButtons::LocateQuestion:
      return {{"&Locate...", MessageAnswer::Retry}, {"&Stop", MessageAnswer::Cancel}};
    default:
      return {};
  }
}

MessageAnswer QtMessagePresenter::Ask(const MessageRequest& box) {
  const std::vector<std::pair<const char*, MessageAnswer>> choices = OwnButtons(box.buttons);
  const ButtonSet set = ButtonsOf(box.buttons);
  QMessageBox message(IconOf(box.icon), QtString(box.caption), QtString(box.text),
                      choices.empty() ? set.buttons : QMessageBox::NoButton, OwnerWindow());
  // Names in a message come from outside (volumes, records, the file system): never markup.
  message.setTextFormat(Qt::PlainText);
  if (choices.empty()) {
    message.setEscapeButton(set.escape);
    return AnswerOf(message.exec());
  }
  std::vector<std::pair<QAbstractButton*, MessageAnswer>> buttons;
  for (const auto& [caption, answer] : choices) {
    const QMessageBox::ButtonRole role = answer == MessageAnswer::Cancel ? QMessageBox::RejectRole
                                         : answer == MessageAnswer::OtherFolder
                                             ? QMessageBox::ActionRole
                                             : QMessageBox::AcceptRole;
    QPushButton* button = message.addButton(QString::fromLatin1(caption), role);
    button->setAccessibleName(AccessibleCaption(button->text()));
    buttons.emplace_back(button, answer);
  }
  message.setEscapeButton(buttons.back().first);
  // Replacing waits for a deliberate choice; locating is what the user came for.
  const auto preferred =
      box.buttons == MessageButtons::LocateQuestion ? buttons.front().first : buttons.back().first;
  message.setDefaultButton(qobject_cast<QPushButton*>(preferred));
  message.exec();
  for (const auto& [button, answer] : buttons) {
    if (message.clickedButton() == button) return answer;
  }
  return MessageAnswer::Cancel;
}

std::vector<std::string> QtFileDialogs::OpenFiles(const OpenFilesRequest& request) {
  QFileDialog dialog(OwnerWindow(), QtString(request.title), PathText(request.folder));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  QStringList filters;
  for (const FileFilter& filter : request.filters) filters << FilterText(filter);
  dialog.setNameFilters(filters);
  if (request.selectedFilter > 0 && request.selectedFilter < filters.size()) {
    dialog.selectNameFilter(filters[request.selectedFilter]);
  }
  if (!request.selectedFile.empty()) dialog.selectFile(PathText(request.selectedFile));
  std::vector<std::string> chosen;
  if (dialog.exec() != QDialog::Accepted) return chosen;
  for (const QString& file : dialog.selectedFiles()) chosen.push_back(PathBytes(file));
  return chosen;
}

// The desktop's own folder chooser where the platform theme offers one (the portal, GTK), Qt's
// otherwise: opening where the user is, the given folder or home.
std::string QtFileDialogs::BrowseForFolder(const std::string& title,
                                           const std::string& initialFolder) {
  const QString start = initialFolder.empty() ? QDir::homePath() : PathText(initialFolder);
  QFileDialog dialog(OwnerWindow(), QtString(title), start);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return PathBytes(dialog.selectedFiles().front());
}

void CenterWindow(QWidget* window) {
  const QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize size = window->frameGeometry().size();
  window->move(area.x() + area.width() / 2 - size.width() / 2,
               area.y() + area.height() / 2 - size.height() / 2);
}

}  // namespace kelvane
