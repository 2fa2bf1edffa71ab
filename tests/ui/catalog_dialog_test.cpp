// The set-catalog dialog without a display: what it lists, its statistics, and what the picked
// items become in the source list.

#include "ui/catalog_dialog.h"

#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <memory>

#include "run/source_list.h"

namespace kelvane {

// Each test starts from init, which writes a fresh catalog into a new temporary folder, puts it at
// index 0 of an emptied list and builds a dialog over that index; tests that need another layout
// rebuild the dialog themselves.
class CatalogDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();

  void ListsTheUsableItemsWithTheSetName();
  void StatisticsFollowTheSelection();
  void PickedItemsFollowTheCatalogInReverseOrder();
  void CancelRemovesTheCatalogAndAddsNothing();
  void ANewerCatalogIsNotShown();

 private:
  // A catalog with three sections (the second of no size) at the front of the list, as the add
  // pass leaves it for the hook.
  std::size_t AddCatalog(const std::string& version) {
    // The catalog goes into this test's own temporary folder, so the item paths the dialog shows
    // are that folder joined with each section's file name.
    const std::string path = folder_->filePath("set.qzc").toStdString();
    std::ofstream file(path);
    file << "[Kelvane Scenario]\n";
    // An empty version writes no Version key at all.
    if (!version.empty()) file << "Version=" << version << "\n";
    // Only c.jpg spans two volumes, so its statistics are the ones that differ from the defaults
    // when it alone is selected.
    file << "SetName=photos\nNumberOfSections=3\n"
         << "[1]\nID=3174108725624832\nFilename=a.jpg\nFilesize=1000\nNumberOfVolumes=1\n"
         << "ResidesDisks=1\n"
         << "[2]\nID=3174108725624833\nFilename=b.jpg\nFilesize=0\nNumberOfVolumes=1\n"
         << "ResidesDisks=1\n"
         << "[3]\nID=3174108725624834\nFilename=c.jpg\nFilesize=2500\nNumberOfVolumes=2\n"
         << "ResidesDisks=1,2\n";
    // Closed here so the whole catalog is on disk before the dialog reads it.
    file.close();
    FileSet catalog;
    catalog.FileName = path;
    catalog.Kind = KindCatalog;
    // Inserted at the front, so the index returned is always 0 and callers pass it on as the
    // catalog's position.
    list_.Insert(0, catalog);
    return 0;
  }
  // Looked up by object name each time, so it follows whichever dialog dialog_ currently holds.
  QListWidget* Items() const { return dialog_->findChild<QListWidget*>("ItemsList"); }
  // The selection is cleared first, so afterwards exactly the given rows are selected; rows count
  // the listed items, and b.jpg is not listed, so row 1 is c.jpg.
  void Select(std::initializer_list<int> rows) {
    Items()->clearSelection();
    for (const int row : rows) Items()->item(row)->setSelected(true);
  }

  std::unique_ptr<QTemporaryDir> folder_;
  SourceList list_;
  // Rebuilt by init and again by tests that change the list before opening the dialog.
  std::unique_ptr<TScenarioDlg> dialog_;
};

// The folder must exist before AddCatalog builds its path, and the list is cleared first so the
// catalog is its only entry.
void CatalogDialogTest::init() {
  folder_ = std::make_unique<QTemporaryDir>();
  list_.Clear();
  // Version 2.03 is one the dialog opens; the 2.5 catalog in ANewerCatalogIsNotShown is refused.
  dialog_ = std::make_unique<TScenarioDlg>(nullptr, list_, AddCatalog("2.03"));
}

void CatalogDialogTest::ListsTheUsableItemsWithTheSetName() {
  QVERIFY(dialog_->FormShow());
  QCOMPARE(dialog_->windowTitle(), QStringLiteral("Select scenario items to restore"));
  QCOMPARE(Items()->count(), 2);  // b.jpg has no size
  // The list shows full paths in catalog order, not bare names.
  QCOMPARE(Items()->item(0)->text(), folder_->filePath("a.jpg"));
  QCOMPARE(Items()->item(1)->text(), folder_->filePath("c.jpg"));
  QCOMPARE(dialog_->Statistic("Set name:"), QStringLiteral("photos"));
  QCOMPARE(Items()->accessibleName(), QStringLiteral("Items"));
  QStringList buttons;
  for (QPushButton* button : dialog_->findChildren<QPushButton*>())
    buttons << button->accessibleName();
  // All four buttons are compared in the order findChildren returns them, so a missing or extra
  // accessible name fails.
  QCOMPARE(buttons, (QStringList{"OK", "Cancel", "All", "Nothing"}));
}

void CatalogDialogTest::StatisticsFollowTheSelection() {
  QVERIFY(dialog_->FormShow());
  // Row 1 is c.jpg, the one section on two volumes.
  Select({1});
  QCOMPARE(dialog_->Statistic("File name:"), QStringLiteral("c.jpg"));
  QCOMPARE(dialog_->Statistic("Original file(s) size:"), QStringLiteral("2500 bytes"));
  QCOMPARE(dialog_->Statistic("Volumes:"), QStringLiteral("2"));
  QCOMPARE(dialog_->Statistic("Resides on disk(s):"), QStringLiteral("1,2"));

  dialog_->AllItemsButtonClick();
  QCOMPARE(dialog_->Statistic("File name:"), QStringLiteral("<Multiple selection mode>"));
  // Sizes add up over the selection: 1000 for a.jpg plus 2500 for c.jpg gives 3500; per-item
  // fields go blank.
  QCOMPARE(dialog_->Statistic("Original file(s) size:"), QStringLiteral("3500 bytes"));
  QCOMPARE(dialog_->Statistic("Volumes:"), QString());
  QCOMPARE(dialog_->Statistic("Resides on disk(s):"), QString());

  dialog_->NoItemsButtonClick();
  QCOMPARE(Items()->selectedItems().size(), 0);
  for (const char* caption : {"File name:", "Original file(s) size:", "Volumes:"})
    QCOMPARE(dialog_->Statistic(QLatin1String(caption)), QString());
  // The set name belongs to the catalog, not the selection, so it survives an empty selection.
  QCOMPARE(dialog_->Statistic("Set name:"), QStringLiteral("photos"));
}

void CatalogDialogTest::PickedItemsFollowTheCatalogInReverseOrder() {
  FileSet before;
  before.FileName = "/elsewhere/x.s1";
  before.Kind = KindVolume;
  // The catalog moves to index 1, so the dialog must be built with that index.
  list_.Insert(0, before);  // the catalog is now second
  dialog_ = std::make_unique<TScenarioDlg>(nullptr, list_, 1);
  QVERIFY(dialog_->FormShow());
  Select({0, 1});
  dialog_->OKBtnClick();
  QCOMPARE(dialog_->result(), int(QDialog::Accepted));
  // Four entries: the earlier volume, the removed catalog, and one entry per picked item.
  QCOMPARE(list_.Size(), std::size_t{4});
  QCOMPARE(list_[0].FileName, before.FileName);
  QCOMPARE(list_[1].Kind, KindRemoved);  // the catalog, taken out by the add pass
  // Items come right after the catalog with .jpg replaced by .s1, c before a, the reverse of the
  // rows.
  QCOMPARE(QString::fromStdString(list_[2].FileName), folder_->filePath("c.s1"));
  QCOMPARE(QString::fromStdString(list_[3].FileName), folder_->filePath("a.s1"));
  QCOMPARE(list_[2].Kind, KindCatalogItem);
  QCOMPARE(list_[2].SetSize, std::int64_t{2500});
  QCOMPARE(list_[2].ResidesOn, std::string("1,2"));
  // The split stamp is taken from the section's ID.
  QCOMPARE(list_[2].SplitStamp, std::int64_t{3174108725624834});
}

void CatalogDialogTest::CancelRemovesTheCatalogAndAddsNothing() {
  QVERIFY(dialog_->FormShow());
  Select({0});
  // Cancelling with a row still selected must add nothing.
  dialog_->reject();
  QCOMPARE(list_.Size(), std::size_t{1});
  QCOMPARE(list_[0].Kind, KindRemoved);
}

void CatalogDialogTest::ANewerCatalogIsNotShown() {
  list_.Clear();
  const std::size_t index = AddCatalog("2.5");
  dialog_ = std::make_unique<TScenarioDlg>(nullptr, list_, index);
  // FormShow returns false for the newer version and fills no rows.
  QVERIFY(!dialog_->FormShow());
  QCOMPARE(Items()->count(), 0);
  // The hook shows nothing for it and takes the catalog out of the list all the same.
  OpenSetCatalog(nullptr, list_, index);
  // No items were added, only the catalog marked removed.
  QCOMPARE(list_.Size(), std::size_t{1});
  QCOMPARE(list_[0].Kind, KindRemoved);
}

}  // namespace kelvane

QTEST_MAIN(kelvane::CatalogDialogTest)
#include "catalog_dialog_test.moc"
