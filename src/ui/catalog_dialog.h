#pragma once
// The set-catalog dialog: a catalog added to the source list shows the files of its separate split,
// and the files the user picks take the catalog's place in the list as sets to combine.

#include <QDialog>
#include <cstddef>
#include <vector>

#include "formats/set_catalog.h"

class QLabel;
class QListWidget;
class QPushButton;

namespace kelvane {

class ContextHelp;
class SourceList;

class TScenarioDlg final : public QDialog {
  Q_OBJECT

 public:
  // For the catalog entry at `catalogIndex` of `list`.
  TScenarioDlg(QWidget* owner, SourceList& list, std::size_t catalogIndex);

  // Reads the catalog and fills the list. False for a catalog of a newer version: nothing is
  // read and the dialog is not to be shown.
  bool FormShow();

  // The picked items go into the source list behind the catalog's entry, in reverse catalog
  // order (each lands directly behind the catalog).
  void OKBtnClick();
  void AllItemsButtonClick();
  void NoItemsButtonClick();
  // The statistics follow the selection.
  void ItemsListClick();

  // Whatever way the dialog closed, the catalog's entry is marked for removal from the list.
  void done(int result) override;

  // The value beside a caption of the statistics ("File name:" ...), for tests.
  QString Statistic(const QString& caption) const;
  // F1 and the title bar's help button show a control's topic as a pop-up.
  ContextHelp* Help() const { return contextHelp_; }

 private:
  void SetStatistic(const QString& caption, const QString& value);

  SourceList& list_;
  std::size_t catalogIndex_;
  std::vector<CatalogEntry> items_;
  QListWidget* itemsList_ = nullptr;
  std::vector<std::pair<QString, QLabel*>> statistics_;
  ContextHelp* contextHelp_ = nullptr;
};

// The main window's openCatalog hook: the dialog for the catalog at `index` of the list, shown
// modally unless the catalog is of a newer version; the catalog leaves the list either way.
void OpenSetCatalog(QWidget* owner, SourceList& list, std::size_t index);

}  // namespace kelvane
