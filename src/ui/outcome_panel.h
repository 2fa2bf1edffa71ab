#pragma once
// The main window's account of the last run: what it came to in one line, the lines that matter
// below it (damage and what to do, what was left), and "Open folder". Plain text throughout: the
// names in it are the user's files, never markup.

#include <QFrame>
#include <functional>

#include "jobs/run_outcome.h"

class QLabel;
class QPushButton;

namespace kelvane {

class OutcomePanel final : public QFrame {
  Q_OBJECT

 public:
  // `openFolder` opens a folder with the desktop's file manager.
  OutcomePanel(std::function<void(const std::string& folder)> openFolder, QWidget* parent);

  void Show(const RunOutcome& outcome);

  QLabel* Headline() const { return headline_; }
  QLabel* Details() const { return details_; }
  QPushButton* OpenFolder() const { return openFolder_; }

  // The details shown: every line but the summary, damage and problems first, at most
  // kShownLines of them and a last line that counts the rest.
  static QString DetailsText(const RunOutcome& outcome);
  static constexpr int kShownLines = 8;

 signals:
  void Dismissed();

 private:
  std::function<void(const std::string&)> open_;
  std::string folder_;
  QLabel* icon_ = nullptr;
  QLabel* headline_ = nullptr;
  QLabel* details_ = nullptr;
  QPushButton* openFolder_ = nullptr;
  QPushButton* dismiss_ = nullptr;
};

}  // namespace kelvane
