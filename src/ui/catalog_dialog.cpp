/*
 * Shows the items of the set catalog at one index of a SourceList and lets the user pick which of
 * them join the list. OpenSetCatalog builds a TScenarioDlg, calls FormShow to read the catalog and
 * fill the items list, and only then runs the dialog modally. FormShow must come before exec,
 * because the dialog's items_ vector is filled there. Selecting rows refills the statistics panel
 * from items_. OK hands the picked items to InsertCatalogItems, and done marks the catalog's own
 * entry removed however the dialog closes.
 */
#include "ui/catalog_dialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "formats/volume_names.h"
#include "run/source_list.h"
#include "shell/message_texts.h"
#include "ui/controls.h"
#include "ui/help_manual.h"
#include "ui/help_window.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_text.h"

namespace kelvane {
namespace {

// These captions are both the panel's visible labels and the keys that SetStatistic and Statistic
// match by exact text, so a caption cannot change in one place only.
const char* const kSetNameCaption = "Set name:";
const char* const kFileNameCaption = "File name:";
const char* const kSizeCaption = "Original file(s) size:";
const char* const kVolumesCaption = "Volumes:";
const char* const kResidesCaption = "Resides on disk(s):";

// A help context of 0 leaves the button without one, as OK and Cancel have.
QPushButton* Button(const QString& caption, const char* name, int helpContext, QWidget* parent) {
  QPushButton* button = NamedButton(caption, name, parent);
  if (helpContext != 0) SetHelpContext(button, helpContext);
  return button;
}

}  // namespace

// Builds the controls only; the list stays empty until FormShow. The dialog keeps a reference to
// `list`, which must outlive it.
TScenarioDlg::TScenarioDlg(QWidget* owner, SourceList& list, std::size_t catalogIndex)
    : QDialog(owner), list_(list), catalogIndex_(catalogIndex) {
  setObjectName(QStringLiteral("ScenarioDlg"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowContextHelpButtonHint);
  setWindowTitle(QStringLiteral("Select scenario items to restore"));
  setAccessibleName(windowTitle());

  auto* itemsLabel = new QLabel(QStringLiteral("&Items"), this);
  itemsLabel->setObjectName(QStringLiteral("ItemsLabel"));
  itemsList_ = new QListWidget(this);
  itemsList_->setObjectName(QStringLiteral("ItemsList"));
  itemsList_->setAccessibleName(AccessibleCaption(itemsLabel->text()));
  itemsList_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  itemsList_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  itemsList_->setMinimumSize(420, 140);
  SetHelpContext(itemsList_, kHelpCatalogItems);
  itemsLabel->setBuddy(itemsList_);

  auto* statPanel = new QFrame(this);
  statPanel->setObjectName(QStringLiteral("StatPanel"));
  statPanel->setAccessibleName(QStringLiteral("Statistics"));
  statPanel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  SetHelpContext(statPanel, kHelpCatalogInformation);
  auto* statGrid = new QGridLayout(statPanel);
  statGrid->setColumnStretch(1, 1);
  int row = 0;
  for (const char* caption :
       {kSetNameCaption, kFileNameCaption, kSizeCaption, kVolumesCaption, kResidesCaption}) {
    const QString name = QLatin1String(caption);
    auto* captionLabel = new QLabel(name, statPanel);
    captionLabel->setAccessibleName(name);
    auto* value = new QLabel(statPanel);
    value->setTextFormat(Qt::PlainText);
    // The Ignored horizontal policy stops a long path from widening the dialog. The 200-pixel
    // minimum keeps the values readable.
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    value->setMinimumWidth(200);
    value->setAccessibleDescription(name);
    statGrid->addWidget(captionLabel, row, 0);
    statGrid->addWidget(value, row, 1);
    statistics_.emplace_back(name, value);
    ++row;
  }

  auto* okBtn = Button(QStringLiteral("&OK"), "OKBtn", 0, this);
  auto* cancelBtn = Button(QStringLiteral("&Cancel"), "CancelBtn", 0, this);
  auto* allItems = Button(QStringLiteral("&All"), "AllItemsButton", kHelpCatalogAll, this);
  auto* noItems = Button(QStringLiteral("&Nothing"), "NoItemsButton", kHelpCatalogNothing, this);
  okBtn->setDefault(true);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(allItems);
  buttons->addWidget(noItems);
  buttons->addStretch(1);
  buttons->addWidget(okBtn);
  buttons->addWidget(cancelBtn);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(itemsLabel);
  layout->addWidget(itemsList_);
  layout->addWidget(statPanel);
  layout->addLayout(buttons);

  connect(itemsList_, &QListWidget::itemSelectionChanged, this, [this] { ItemsListClick(); });
  connect(allItems, &QPushButton::clicked, this, [this] { AllItemsButtonClick(); });
  connect(noItems, &QPushButton::clicked, this, [this] { NoItemsButtonClick(); });
  connect(okBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(cancelBtn, &QPushButton::clicked, this, &QDialog::reject);
  contextHelp_ = new ContextHelp(this, HelpManual::Installed());
}

bool TScenarioDlg::FormShow() {
  // The catalog file is the one named by the list entry at catalogIndex_.
  const CatalogContents contents = ReadSetCatalog(list_[catalogIndex_].FileName);
  // A catalog too new to read yields false. OpenSetCatalog then marks the entry removed without
  // showing the dialog.
  if (contents.tooNew) return false;
  // A catalog that cannot be read lists nothing; OK then adds nothing.
  items_ = contents.items;
  // Only the set name is known before a selection; the other four rows wait for ItemsListClick.
  SetStatistic(QLatin1String(kSetNameCaption), PathText(contents.setName));
  for (const CatalogEntry& item : items_) {
    auto* line = new QListWidgetItem(PathText(item.itemPath), itemsList_);
    line->setToolTip(line->text());
  }
  return true;
}

// Works from every selected row, not the current one. For example, rows 0 and 2 with sizes 100 and
// 250 show the multiple-selection text, the bytes text for 350, and blank volume and disk rows.
void TScenarioDlg::ItemsListClick() {
  std::vector<std::size_t> selected;
  // Row numbers index items_ directly, because FormShow added one line per item in the same order.
  for (int row = 0; row < itemsList_->count(); ++row) {
    if (itemsList_->item(row)->isSelected()) selected.push_back(static_cast<std::size_t>(row));
  }
  if (selected.empty()) {
    for (const char* caption : {kFileNameCaption, kSizeCaption, kVolumesCaption, kResidesCaption})
      SetStatistic(QLatin1String(caption), QString());
    return;
  }
  if (selected.size() == 1) {
    // The selected item's own figures, also when the focus rests on another line.
    const CatalogEntry& item = items_[selected.front()];
    SetStatistic(QLatin1String(kFileNameCaption), PathText(std::string(NamePart(item.itemPath))));
    SetStatistic(QLatin1String(kSizeCaption), QtString(BytesText(item.itemSize)));
    SetStatistic(QLatin1String(kVolumesCaption), QString::number(item.itemVolumes));
    SetStatistic(QLatin1String(kResidesCaption), PathText(item.itemDisks));
    return;
  }
  std::int64_t size = 0;
  for (const std::size_t row : selected) size += items_[row].itemSize;
  SetStatistic(QLatin1String(kFileNameCaption), QtString(MessageText(MsgMultipleSelection)));
  SetStatistic(QLatin1String(kSizeCaption), QtString(BytesText(size)));
  SetStatistic(QLatin1String(kVolumesCaption), QString());
  SetStatistic(QLatin1String(kResidesCaption), QString());
}

void TScenarioDlg::AllItemsButtonClick() {
  // The panel is refreshed directly rather than through the selection signal, so it stays in step
  // even when that signal does not fire.
  itemsList_->selectAll();
  ItemsListClick();
}

void TScenarioDlg::NoItemsButtonClick() {
  // Clearing an empty selection changes nothing, so the explicit call keeps the panel blank and
  // current all the same.
  itemsList_->clearSelection();
  ItemsListClick();
}

void TScenarioDlg::OKBtnClick() {
  std::vector<CatalogEntry> picked;
  // Picked items keep their list order, whatever order they were selected in.
  for (int row = 0; row < itemsList_->count(); ++row) {
    if (itemsList_->item(row)->isSelected())
      picked.push_back(items_[static_cast<std::size_t>(row)]);
  }
  InsertCatalogItems(list_, catalogIndex_, picked);
  accept();
}

// OK, Cancel and the close button all end here, so the catalog entry is always marked removed.
// After OK this happens once InsertCatalogItems has run.
void TScenarioDlg::done(int result) {
  list_[catalogIndex_].Kind = KindRemoved;
  QDialog::done(result);
}

QString TScenarioDlg::Statistic(const QString& caption) const {
  for (const auto& [name, label] : statistics_) {
    if (name == caption) return label->text();
  }
  // An unknown caption gives an empty string.
  return {};
}

// Text, accessible name and tooltip change together, so a value cut short by the fixed width can
// still be read in full. An unknown caption changes nothing.
void TScenarioDlg::SetStatistic(const QString& caption, const QString& value) {
  for (auto& [name, label] : statistics_) {
    if (name != caption) continue;
    label->setText(value);
    label->setAccessibleName(value);
    label->setToolTip(value);
  }
}

// Has the shape of the window's openCatalog service.
void OpenSetCatalog(QWidget* owner, SourceList& list, std::size_t index) {
  TScenarioDlg dialog(owner, list, index);
  if (!dialog.FormShow()) {
    list[index].Kind = KindRemoved;
    return;
  }
  // The dialog is sized before centering, so CenterWindow places it at its final size.
  dialog.adjustSize();
  CenterWindow(&dialog);
  dialog.exec();
}

}  // namespace kelvane
