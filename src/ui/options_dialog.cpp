/*
 * The Options dialog: three tabbed pages of controls, built once in the constructor, that edit a
 * copy of the program's options. EditOptions builds the dialog, fills it from options.current with
 * FillFromOptions and runs it modally; accept reads the controls back through EditedOptions and
 * writes options.current only when the parity field is valid and ConvertOrExplain accepts the
 * sizes. ApplyEnablingRules ties each dependent control to the box or list it depends on, and runs
 * after every toggle, every list change and every fill. The help context follows the current page,
 * and ContextHelp gives each control its own pop-up.
 */
#include "ui/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>

#include "settings/convert.h"
#include "settings/size_text.h"
#include "shell/message_texts.h"
#include "shell/sounds.h"
#include "ui/controls.h"
#include "ui/dialogs.h"
#include "ui/parity_choice.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_text.h"

namespace kelvane {
namespace {

const char* const kSoundDialogTitle = "Select waveform sound";
// Where the sound chooser starts when the edit names no folder that exists.
const char* const kSystemSoundsFolder = "/usr/share/sounds";

// Every check box gets its own help topic, so F1 or What's This on it shows that topic rather than
// the page's.
QCheckBox* CheckBox(const QString& caption, const char* name, int context, QWidget* parent) {
  QCheckBox* box = NamedCheckBox(caption, name, parent);
  SetHelpContext(box, context);
  return box;
}

QPushButton* Button(const QString& caption, const char* name, int context, QWidget* parent) {
  QPushButton* button = NamedButton(caption, name, parent);
  // A context of 0 leaves the button without a topic of its own, so context help on it falls to
  // the nearest enclosing holder; OK, Cancel and Help are made this way and take the dialog's,
  // which is the current page's.
  if (context != 0) SetHelpContext(button, context);
  return button;
}

// An edit that, disabled, takes the colour of a button face, so it plainly reads as off.
QLineEdit* Edit(const char* name, const QString& accessibleName, int context, QWidget* parent) {
  // Disabled, a plain QLineEdit keeps a base colour close to an enabled one; copying the active
  // button colour into the disabled base makes the difference plain.
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QLatin1String(name));
  edit->setAccessibleName(accessibleName);
  QPalette palette = edit->palette();
  palette.setColor(QPalette::Disabled, QPalette::Base,
                   palette.color(QPalette::Active, QPalette::Button));
  edit->setPalette(palette);
  SetHelpContext(edit, context);
  return edit;
}

// The items are added in the array's order, so a list index is the same as the position in the
// array; Position, SetPosition and the comparisons with kCustomSizeChoice all rely on this.
template <std::size_t N>
QComboBox* List(const char* name, const QString& accessibleName, int context,
                const std::array<std::string_view, N>& items, QWidget* parent) {
  auto* list = new QComboBox(parent);
  list->setObjectName(QLatin1String(name));
  list->setAccessibleName(accessibleName);
  for (const std::string_view item : items) list->addItem(QtString(item));
  SetHelpContext(list, context);
  return list;
}

// Takes only the display text of each choice, keeping the order, so List can be fed a table of
// choices.
template <typename Choice, std::size_t N>
std::array<std::string_view, N> ItemTexts(const std::array<Choice, N>& choices) {
  std::array<std::string_view, N> texts;
  for (std::size_t i = 0; i < choices.size(); ++i) texts[i] = choices[i].text;
  return texts;
}

// A list position as the option stores it; a list showing nothing keeps the stored position.
std::uint8_t Position(const QComboBox* list, std::uint8_t stored) {
  // currentIndex is -1 when the list shows nothing, for example after SetPosition was given a
  // position beyond the items; the stored value is then written back unchanged.
  return list->currentIndex() < 0 ? stored : static_cast<std::uint8_t>(list->currentIndex());
}

// A stored position beyond the list's items shows nothing instead of a wrong item: with 5 items, a
// stored 7 gives index -1, and Position later returns the 7 again.
void SetPosition(QComboBox* list, std::uint8_t position) {
  list->setCurrentIndex(position < list->count() ? position : -1);
}

// The edit's text as UTF-8 bytes, as the size fields of TOptRecord keep it.
std::string Bytes(const QLineEdit* edit) { return edit->text().toStdString(); }

}  // namespace

// Builds the pages first and connects their controls afterwards, since the member pointers the
// connections use are set only while the pages are built.
TOptionsDlg::TOptionsDlg(OptionsState& options, const OptionsDialogServices& services,
                         QWidget* owner)
    : QDialog(owner), options_(options), services_(services) {
  setObjectName(QStringLiteral("OptionsDlg"));
  setWindowTitle(QStringLiteral("Options"));
  setAccessibleName(windowTitle());
  // The context help button in the title bar is what starts What's This mode for ContextHelp.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint |
                 Qt::WindowCloseButtonHint);
  // Checked before any page is built, so a dialog is never made without the services its buttons
  // call; a missing service throws instead.
  if (services_.messages == nullptr || services_.dialogs == nullptr ||
      services_.sounds == nullptr || !services_.showHelp) {
    throw std::invalid_argument("OptionsDialogServices: messages, dialogs, sounds and showHelp");
  }

  pages_ = new QTabWidget(this);
  pages_->setObjectName(QStringLiteral("Pages"));
  pages_->setAccessibleName(QStringLiteral("Options pages"));
  pages_->addTab(BuildDiskPage(), QStringLiteral("Disk"));
  pages_->addTab(BuildSystemPage(), QStringLiteral("System"));
  pages_->addTab(BuildSplitCombinePage(), QStringLiteral("Split/Combine"));

  // As the default button, OK takes Enter from any field, which goes through accept and its
  // checks.
  auto* ok = Button(QStringLiteral("OK"), "OKBtn", 0, this);
  ok->setDefault(true);
  auto* cancel = Button(QStringLiteral("Cancel"), "CancelBtn", 0, this);
  auto* help = Button(QStringLiteral("&Help"), "HelpBtn", 0, this);
  connect(ok, &QPushButton::clicked, this, &TOptionsDlg::accept);
  connect(cancel, &QPushButton::clicked, this, &TOptionsDlg::reject);
  // The topic is taken at the moment of the click, so Help shows the page that is in front then.
  connect(help, &QPushButton::clicked, this,
          [this] { services_.showHelp(this, PageHelpContext()); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  buttons->addWidget(help);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(pages_);
  layout->addLayout(buttons);
  // It opens at the size its controls ask for and may be made larger.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  // The buttons and the tabs have no topic of their own: they take the page's.
  SetHelpContext(this, PageHelpContext());
  // Each page change moves the dialog's own help context, which the buttons and the tabs inherit.
  connect(pages_, &QTabWidget::currentChanged, this,
          [this] { SetHelpContext(this, PageHelpContext()); });
  // Without a manual in the services the installed one is used; an empty popups sink leaves
  // ContextHelp with its default pop-up.
  contextHelp_ = new ContextHelp(
      this, services_.manual != nullptr ? *services_.manual : HelpManual::Installed(),
      services_.popups);

  // Each toggle recomputes every enabling rule, not just the one that changed, so the rules stay
  // consistent with one another.
  connect(gapEnable_, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
  connect(flushBuf_, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
  connect(moveFile_, &QCheckBox::toggled, this, [this] { ApplyEnablingRules(); });
  // A list change also goes through ListChanged, which can move the focus into the custom size
  // edit.
  connect(ioBufferSizes_, &QComboBox::currentIndexChanged, this,
          [this] { ListChanged(ioBufferSizes_, custIOEdit_); });
  connect(volumeSizes_, &QComboBox::currentIndexChanged, this,
          [this] { ListChanged(volumeSizes_, custVolEdit_); });
  // Brings the enabled states in line with the controls' initial values before any fill.
  ApplyEnablingRules();
}

TOptionsDlg::~TOptionsDlg() = default;

QWidget* TOptionsDlg::BuildDiskPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("DiskPage"));
  SetHelpContext(page, kHelpOptionsDisk);

  // The gap edit is made before its label, so the label can be given it as its buddy and its
  // mnemonic moves the focus there.
  QGroupBox* gap = NamedGroup(QStringLiteral("Gap area"), "GapGroup", page);
  gapEdit_ = Edit("GapEdit", QStringLiteral("Gap size:"), kHelpGapSize, gap);
  gapLabel_ = NamedLabel(QStringLiteral("&Gap size:"), "GapLabel", gap, gapEdit_);
  gapEnable_ = CheckBox(QStringLiteral("Enable Gap &area"), "GapEnable", kHelpGapEnable, gap);
  auto* gapGrid = new QGridLayout(gap);
  gapGrid->addWidget(gapLabel_, 0, 0);
  gapGrid->addWidget(gapEdit_, 0, 1);
  gapGrid->addWidget(NamedLabel(QStringLiteral("bytes"), "GapBytesLabel", gap), 0, 2);
  gapGrid->addWidget(gapEnable_, 1, 0, 1, 3);
  gapGrid->setColumnStretch(1, 1);

  QGroupBox* io = NamedGroup(QStringLiteral("Diskette Input/Output operations"), "IOGroup", page);
  ioBufferSizes_ = List("IOBufferSizes", QStringLiteral("Block sizes:"), kHelpBlockSizes,
                        ItemTexts(kIOBlockSizeChoices), io);
  custIOEdit_ = Edit("CustIOEdit", QStringLiteral("Custom block size"), kHelpCustomBlockSize, io);
  custIOLabel_ = NamedLabel(QStringLiteral("bytes"), "CustIOLabel", io);
  threadPriority_ = List("ThreadPriority", QStringLiteral("Operation speed:"), kHelpOperationSpeed,
                         kOperationSpeedTexts, io);
  flushBuf_ = CheckBox(QStringLiteral("Flush &buffers"), "FlushBuf", kHelpFlushBuffers, io);
  verifyWrites_ =
      CheckBox(QStringLiteral("Verify &disk writes"), "VerifyWrites", kHelpVerifyWrites, io);
  auto* ioGrid = new QGridLayout(io);
  ioGrid->addWidget(
      NamedLabel(QStringLiteral("Blo&ck sizes:"), "IOBufferLabel", io, ioBufferSizes_), 0, 0);
  ioGrid->addWidget(ioBufferSizes_, 0, 1, 1, 2);
  ioGrid->addWidget(custIOEdit_, 1, 1);
  ioGrid->addWidget(custIOLabel_, 1, 2);
  ioGrid->addWidget(
      NamedLabel(QStringLiteral("&Operation speed:"), "ThreadPriorityLabel", io, threadPriority_),
      2, 0);
  ioGrid->addWidget(threadPriority_, 2, 1, 1, 2);
  ioGrid->addWidget(flushBuf_, 3, 0, 1, 3);
  ioGrid->addWidget(verifyWrites_, 4, 0, 1, 3);
  ioGrid->setColumnStretch(1, 1);

  QGroupBox* volumes = NamedGroup(QStringLiteral("Volumes"), "VolumesGroup", page);
  volumeSizes_ = List("VolumeSizes", QStringLiteral("Max. volume size:"), kHelpVolumeSizes,
                      ItemTexts(kMaxVolumeChoices), volumes);
  custVolEdit_ =
      Edit("CustVolEdit", QStringLiteral("Custom volume size"), kHelpCustomVolumeSize, volumes);
  custVolLabel_ = NamedLabel(QStringLiteral("bytes"), "CustVolLabel", volumes);
  formatDisks_ =
      CheckBox(QStringLiteral("&Format disks"), "FormatDisks", kHelpFormatDisks, volumes);
  auto* volumeGrid = new QGridLayout(volumes);
  volumeGrid->addWidget(
      NamedLabel(QStringLiteral("Max. volume si&ze:"), "VolumeSizesLabel", volumes, volumeSizes_),
      0, 0);
  volumeGrid->addWidget(volumeSizes_, 0, 1, 1, 2);
  volumeGrid->addWidget(custVolEdit_, 1, 1);
  volumeGrid->addWidget(custVolLabel_, 1, 2);
  // The volume group's grid: the list spans columns 1 and 2, the custom edit and its "bytes" label
  // sit below it, and the label made from the custom edit and the current size format comes under
  // those.
  volumeGrid->addWidget(SizeUnderstoodLabel(custVolEdit_, options_.format, volumes), 2, 1, 1, 2);
  volumeGrid->addWidget(formatDisks_, 3, 0, 1, 3);
  volumeGrid->setColumnStretch(1, 1);

  // The three groups share one label column width, so the lists line up.
  const int labelWidth =
      std::max({gapLabel_->sizeHint().width(), ioGrid->itemAtPosition(2, 0)->sizeHint().width(),
                volumeGrid->itemAtPosition(0, 0)->sizeHint().width()});
  // Only the minimum width of column 0 is set, so a group whose labels are wider can still grow.
  for (QGridLayout* grid : {gapGrid, ioGrid, volumeGrid})
    grid->setColumnMinimumWidth(0, labelWidth);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(gap);
  layout->addWidget(io);
  layout->addWidget(volumes);
  layout->addStretch(1);
  return page;
}

// The System page: the two saving options, and the sound settings with a Select and a Test button
// for each of the two sounds.
QWidget* TOptionsDlg::BuildSystemPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("SystemPage"));
  SetHelpContext(page, kHelpOptionsSystem);

  QGroupBox* options = NamedGroup(QStringLiteral("Options"), "OptionsGroup", page);
  saveMain_ = CheckBox(QStringLiteral("Save main &window position"), "SaveMain",
                       kHelpSaveWindowPosition, options);
  saveOptions_ =
      CheckBox(QStringLiteral("Save options on e&xit"), "SaveOptions", kHelpSaveOnExit, options);
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->addWidget(saveMain_);
  optionsLayout->addWidget(saveOptions_);

  QGroupBox* notifications =
      NamedGroup(QStringLiteral("Notifications"), "NotificationsGroup", page);
  useSounds_ = CheckBox(QStringLiteral("Use &sounds"), "UseSounds", kHelpUseSounds, notifications);
  promptSndEdit_ =
      Edit("PromptSndEdit", QStringLiteral("Sound on prompt"), kHelpPromptSound, notifications);
  finishSndEdit_ =
      Edit("FinishSndEdit", QStringLiteral("Sound at finish"), kHelpFinishSound, notifications);
  // Both sound edits share column 0, which stretches, so this minimum widens the finish edit as
  // well.
  promptSndEdit_->setMinimumWidth(260);
  auto* selectPrompt =
      Button(QStringLiteral("Select"), "SelPrSnd", kHelpSelectSound, notifications);
  auto* testPrompt = Button(QStringLiteral("Test"), "TestPrSnd", kHelpTestSound, notifications);
  auto* selectFinish =
      Button(QStringLiteral("Select"), "SelFinSnd", kHelpSelectSound, notifications);
  auto* testFinish = Button(QStringLiteral("Test"), "TestFinSnd", kHelpTestSound, notifications);
  selectPrompt->setAccessibleDescription(QStringLiteral("Choose the sound on prompt"));
  testPrompt->setAccessibleDescription(QStringLiteral("Play the sound on prompt"));
  selectFinish->setAccessibleDescription(QStringLiteral("Choose the sound at finish"));
  testFinish->setAccessibleDescription(QStringLiteral("Play the sound at finish"));
  auto* soundGrid = new QGridLayout(notifications);
  soundGrid->addWidget(useSounds_, 0, 0, 1, 3);
  soundGrid->addWidget(NamedLabel(QStringLiteral("Sound on &prompt"), "PromptSndLabel",
                                  notifications, promptSndEdit_),
                       1, 0, 1, 3);
  soundGrid->addWidget(promptSndEdit_, 2, 0);
  soundGrid->addWidget(selectPrompt, 2, 1);
  soundGrid->addWidget(testPrompt, 2, 2);
  soundGrid->addWidget(NamedLabel(QStringLiteral("Sound at &finish"), "FinishSndLabel",
                                  notifications, finishSndEdit_),
                       3, 0, 1, 3);
  soundGrid->addWidget(finishSndEdit_, 4, 0);
  soundGrid->addWidget(selectFinish, 4, 1);
  soundGrid->addWidget(testFinish, 4, 2);
  soundGrid->setColumnStretch(0, 1);

  // Each Select button writes only into its own edit, and each Test button plays its own kind of
  // sound.
  connect(selectPrompt, &QPushButton::clicked, this, [this] { SelectSound(promptSndEdit_); });
  connect(selectFinish, &QPushButton::clicked, this, [this] { SelectSound(finishSndEdit_); });
  connect(testPrompt, &QPushButton::clicked, this, [this] { TestSound(SoundPrompt); });
  connect(testFinish, &QPushButton::clicked, this, [this] { TestSound(SoundFinish); });

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(options);
  layout->addWidget(notifications);
  layout->addStretch(1);
  return page;
}

// The Split/Combine page: what happens to files after splitting and combining, the default
// folders, uuencode and the default parity.
QWidget* TOptionsDlg::BuildSplitCombinePage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("SplitCombinePage"));
  SetHelpContext(page, kHelpOptionsSplitCombine);

  QGroupBox* files = NamedGroup(QStringLiteral("Files"), "FilesGroup", page);
  moveFile_ = CheckBox(QStringLiteral("&Move (delete) original file after split"), "MoveFile",
                       kHelpMoveFiles, files);
  // Deleted files go to the desktop's Trash (the freedesktop one) rather than away for good.
  rbMove_ = CheckBox(QStringLiteral("Delete to \"&Trash\""), "RBMove", kHelpMoveToTrash, files);
  shellLaunch_ = CheckBox(QStringLiteral("&Launch after recombine"), "ShellLaunch",
                          kHelpLaunchAfterCombine, files);
  auto* filesLayout = new QVBoxLayout(files);
  filesLayout->addWidget(moveFile_);
  filesLayout->addWidget(rbMove_);
  filesLayout->addWidget(shellLaunch_);

  QGroupBox* folders = NamedGroup(QStringLiteral("Directories"), "DirectoriesGroup", page);
  // The two folder edits hold paths as text; FillFromOptions and EditedOptions convert them with
  // PathText and PathBytes.
  splitDirEdit_ = Edit("SplitDirEdit", QStringLiteral("Default split directory:"),
                       kHelpDefaultSplitFolder, folders);
  combineDirEdit_ = Edit("CombineDirEdit", QStringLiteral("Default combine directory:"),
                         kHelpDefaultCombineFolder, folders);
  splitDirEdit_->setMinimumWidth(260);
  auto* browseSplit =
      Button(QStringLiteral("Browse"), "BrowseSplitDir", kHelpBrowseFolder, folders);
  auto* browseCombine =
      Button(QStringLiteral("Browse"), "BrowseCombineDir", kHelpBrowseFolder, folders);
  browseSplit->setAccessibleDescription(QStringLiteral("Choose the default split directory"));
  browseCombine->setAccessibleDescription(QStringLiteral("Choose the default combine directory"));
  auto* folderGrid = new QGridLayout(folders);
  folderGrid->addWidget(NamedLabel(QStringLiteral("Default &split directory:"), "SplitDirLabel",
                                   folders, splitDirEdit_),
                        0, 0, 1, 2);
  folderGrid->addWidget(splitDirEdit_, 1, 0);
  folderGrid->addWidget(browseSplit, 1, 1);
  folderGrid->addWidget(NamedLabel(QStringLiteral("Default &combine directory:"), "CombineDirLabel",
                                   folders, combineDirEdit_),
                        2, 0, 1, 2);
  folderGrid->addWidget(combineDirEdit_, 3, 0);
  folderGrid->addWidget(browseCombine, 3, 1);
  folderGrid->setColumnStretch(0, 1);
  connect(browseSplit, &QPushButton::clicked, this,
          [this] { BrowseFolder(splitDirEdit_, MsgDefaultSplitFolderTitle); });
  connect(browseCombine, &QPushButton::clicked, this,
          [this] { BrowseFolder(combineDirEdit_, MsgDefaultCombineFolderTitle); });

  QGroupBox* uuencode = NamedGroup(QStringLiteral("Uuencode"), "UuencodeGroup", page);
  uuEncode_ =
      CheckBox(QStringLiteral("&Use uuencode by default"), "UUEncode", kHelpUuencode, uuencode);
  auto* uuencodeLayout = new QVBoxLayout(uuencode);
  uuencodeLayout->addWidget(uuEncode_);

  QGroupBox* parity = NamedGroup(QStringLiteral("Parity"), "ParityGroup", page);
  // The parity control is checked by accept through Valid before anything else, and its count
  // field gets the focus when it fails.
  parity_ = new ParityChoice(QStringLiteral("Add &parity files by default for"), parity);
  auto* parityLayout = new QVBoxLayout(parity);
  parityLayout->addWidget(parity_);

  auto* layout = new QVBoxLayout(page);
  layout->addWidget(files);
  layout->addWidget(folders);
  layout->addWidget(uuencode);
  layout->addWidget(parity);
  layout->addStretch(1);
  return page;
}

// Centres the dialog on its first show only; a later show keeps wherever the user moved it.
void TOptionsDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!centred_) {
    centred_ = true;
    CenterWindow(this);
  }
}

// Setting the controls fires their signals; filling_ stops ListChanged from moving the focus
// meanwhile.
void TOptionsDlg::FillFromOptions(const TOptRecord& options) {
  filling_ = true;
  gapEdit_->setText(QtString(options.GapSize));
  gapEnable_->setChecked(IsSet(options.EnableGap));
  SetPosition(ioBufferSizes_, options.IOBlockSizeSel);
  custIOEdit_->setText(QtString(options.CustomIOBlockSize));
  SetPosition(threadPriority_, options.OperationSpeedSel);
  flushBuf_->setChecked(IsSet(options.FlushDiskBuffers));
  verifyWrites_->setChecked(IsSet(options.VerifyDiskWrites));
  SetPosition(volumeSizes_, options.MaxVolCheckSel);
  custVolEdit_->setText(QtString(options.CustomMaxVolume));
  formatDisks_->setChecked(IsSet(options.AskFormatDisk));
  saveMain_->setChecked(IsSet(options.SaveWindowPos));
  saveOptions_->setChecked(IsSet(options.AutoSaveOptions));
  useSounds_->setChecked(IsSet(options.UseSounds));
  promptSndEdit_->setText(PathText(options.PromptSound));
  finishSndEdit_->setText(PathText(options.FinishSound));
  moveFile_->setChecked(IsSet(options.MoveFiles));
  rbMove_->setChecked(IsSet(options.MoveToBin));
  shellLaunch_->setChecked(IsSet(options.LaunchAfterRecombine));
  splitDirEdit_->setText(PathText(options.DefaultSplitDir));
  combineDirEdit_->setText(PathText(options.DefaultCombineDir));
  uuEncode_->setChecked(IsSet(options.DoUUE));
  parity_->SetChoice(options.Parity);
  filling_ = false;
  // Called once more at the end, because toggled is emitted only when a state changes, so a box
  // already in its stored state would otherwise leave its dependants as they were.
  ApplyEnablingRules();
}

// Each option shown on the pages is read back from its control; the copy of options_.current keeps
// every field the dialog does not show.
TOptRecord TOptionsDlg::EditedOptions() const {
  TOptRecord options = options_.current;  // StubName, ReggedExt, UUEFirst, UUEAfter stay
  options.GapSize = Bytes(gapEdit_);
  options.EnableGap = ToLongBool(gapEnable_->isChecked());
  options.IOBlockSizeSel = Position(ioBufferSizes_, options_.current.IOBlockSizeSel);
  options.CustomIOBlockSize = Bytes(custIOEdit_);
  options.OperationSpeedSel = Position(threadPriority_, options_.current.OperationSpeedSel);
  options.FlushDiskBuffers = ToLongBool(flushBuf_->isChecked());
  options.VerifyDiskWrites = ToLongBool(verifyWrites_->isChecked());
  options.MaxVolCheckSel = Position(volumeSizes_, options_.current.MaxVolCheckSel);
  options.CustomMaxVolume = Bytes(custVolEdit_);
  options.AskFormatDisk = ToLongBool(formatDisks_->isChecked());
  options.SaveWindowPos = ToLongBool(saveMain_->isChecked());
  options.AutoSaveOptions = ToLongBool(saveOptions_->isChecked());
  options.UseSounds = ToLongBool(useSounds_->isChecked());
  options.PromptSound = PathBytes(promptSndEdit_->text());
  options.FinishSound = PathBytes(finishSndEdit_->text());
  options.MoveFiles = ToLongBool(moveFile_->isChecked());
  options.MoveToBin = ToLongBool(rbMove_->isChecked());
  options.LaunchAfterRecombine = ToLongBool(shellLaunch_->isChecked());
  options.DefaultSplitDir = PathBytes(splitDirEdit_->text());
  options.DefaultCombineDir = PathBytes(combineDirEdit_->text());
  options.DoUUE = ToLongBool(uuEncode_->isChecked());
  options.Parity = parity_->Choice();
  return options;
}

// Disabled controls keep their state, and OK stores it.
void TOptionsDlg::ApplyEnablingRules() {
  // Three rules hang on a check box (the gap size, verifying writes, deleting to Trash) and two on
  // a list showing kCustomSizeChoice (the custom block and volume sizes).
  const bool gap = gapEnable_->isChecked();
  gapEdit_->setEnabled(gap);
  gapLabel_->setEnabled(gap);
  const bool customBlock = ioBufferSizes_->currentIndex() == kCustomSizeChoice;
  custIOEdit_->setEnabled(customBlock);
  custIOLabel_->setEnabled(customBlock);
  const bool customVolume = volumeSizes_->currentIndex() == kCustomSizeChoice;
  custVolEdit_->setEnabled(customVolume);
  custVolLabel_->setEnabled(customVolume);
  verifyWrites_->setEnabled(flushBuf_->isChecked());
  rbMove_->setEnabled(moveFile_->isChecked());
}

// The user chose "Custom size": the size is to be typed next.
void TOptionsDlg::ListChanged(QComboBox* list, QLineEdit* custom) {
  // Read before the rules run, so that the focus moves only when the custom edit has just become
  // enabled: a list going from a listed size to "Custom size" moves it, a change that leaves the
  // edit enabled does not.
  const bool wasEnabled = custom->isEnabled();
  ApplyEnablingRules();
  if (filling_ || wasEnabled || list->currentIndex() != kCustomSizeChoice) return;
  custom->setFocus(Qt::OtherFocusReason);
  custom->selectAll();
}

// Any index other than the System and Split/Combine pages, including -1, gives the Disk page's
// topic.
int TOptionsDlg::PageHelpContext() const {
  switch (pages_->currentIndex()) {
    case kSystemPage:
      return kHelpOptionsSystem;
    case kSplitCombinePage:
      return kHelpOptionsSplitCombine;
    default:
      return kHelpOptionsDisk;
  }
}

// Validation in two steps, parity first and then the sizes; on either failure the dialog stays
// open and options_.current is untouched.
void TOptionsDlg::accept() {
  if (!parity_->Valid()) {
    services_.messages->Ask(
        {"Write how many lost volumes the parity rebuilds: a number (1 to "
         "128) or a share of the volumes (1% to 100%)",
         std::string(MessageText(MsgCaptionError)), MessageIcon::Error, MessageButtons::Ok});
    // Brings the parity field to the front before focusing it, since a control on a hidden page
    // cannot show its focus.
    pages_->setCurrentIndex(kSplitCombinePage);
    parity_->CountField()->setFocus(Qt::OtherFocusReason);
    return;
  }
  const TOptRecord edited = EditedOptions();
  // ConvertOrExplain shows its own message; only the code it returns is used here, to choose which
  // field gets the focus.
  if (const int code =
          ConvertOrExplain(edited, options_.working, options_.format, *services_.messages);
      code != kConvertOk) {
    FocusAfterFailure(code);
    return;
  }
  // Only now, with every check passed, does the edited record replace the current options.
  options_.current = edited;
  QDialog::accept();
}

// After a rejected size the Disk page comes to the front with the focus in the field to correct.
void TOptionsDlg::FocusAfterFailure(int code) {
  pages_->setCurrentIndex(kDiskPage);
  // A disabled edit is never focused; when the chosen edit is disabled, target stays null and only
  // the Disk page comes to the front.
  const auto usable = [](QLineEdit* edit) { return edit->isEnabled() ? edit : nullptr; };
  QLineEdit* target = nullptr;
  switch (code) {
    case kConvertBadBlockSize:
      target = usable(custIOEdit_);
      break;
    case kConvertBadVolumeSize:
      target = usable(custVolEdit_);
      break;
    case kConvertBadGapSize:
      target = usable(gapEdit_);
      break;
    case kConvertBlockAboveVolume:
      // With a listed volume size, it is the custom block size that is too large.
      target = usable(custVolEdit_);
      // When the custom volume edit is disabled, the volume size comes from the list, so the
      // custom block edit is the one to correct.
      if (target == nullptr) target = usable(custIOEdit_);
      break;
    case kConvertSizeNotPositive: {
      // The message names three fields; the focus goes to the one that is at fault.
      std::int64_t block = 0;
      // The block size counts as the fault only when its edit is in use, its text parses as a
      // size, and the size is 0 or less.
      const bool blockAtFault = custIOEdit_->isEnabled() &&
                                ParseSizeText(Bytes(custIOEdit_), block, options_.format) &&
                                block <= 0;
      if (blockAtFault) {
        target = custIOEdit_;
      } else if (gapEdit_->isEnabled()) {
        target = gapEdit_;
      } else {
        // Reached when the gap edit is disabled: the custom block edit, if it is enabled, is the
        // only field left to point at.
        target = usable(custIOEdit_);
      }
      break;
    }
    default:
      break;
  }
  // Nothing to focus: the page has already been switched.
  if (target == nullptr) return;
  target->setFocus(Qt::OtherFocusReason);
  target->selectAll();
}

// Opens the file chooser for one sound and writes the chosen path into `edit`; closing the chooser
// without a choice leaves the edit as it was.
void TOptionsDlg::SelectSound(QLineEdit* edit) {
  OpenFilesRequest request;
  request.title = kSoundDialogTitle;
  // The chooser never starts with the last choice, but in its folder.
  const QFileInfo current(edit->text());
  // A relative path in the edit is resolved against the current folder; an empty edit or a folder
  // that does not exist falls through to the system sounds folder, and then to the home folder.
  if (!edit->text().isEmpty() && current.absoluteDir().exists()) {
    request.folder = PathBytes(current.absolutePath());
  } else if (QFileInfo(QLatin1String(kSystemSoundsFolder)).isDir()) {
    request.folder = kSystemSoundsFolder;
  } else {
    request.folder = PathBytes(QDir::homePath());
  }
  request.filters = {{"Sound files (*.wav, *.oga, *.ogg)", "*.wav *.oga *.ogg"},
                     {"All files (*.*)", "*.*"}};
  request.several = false;
  const std::vector<std::string> chosen = services_.dialogs->OpenFiles(request);
  if (!chosen.empty()) edit->setText(PathText(chosen.front()));
}

// Plays what the dialog shows now; the options themselves change only with OK.
void TOptionsDlg::TestSound(int kind) {
  // The sounds are played as though the dialog's current settings were stored, including whether
  // sounds are used at all.
  SoundChoice choice;
  choice.useSounds = useSounds_->isChecked();
  choice.promptSound = PathBytes(promptSndEdit_->text());
  choice.finishSound = PathBytes(finishSndEdit_->text());
  PlayEventSound(kind, choice, *services_.sounds, *services_.messages);
}

// The title joins the page's own title message and the shared hint with a space; the browser
// starts from the edit's path, and an empty result, as on cancel, leaves the edit unchanged.
void TOptionsDlg::BrowseFolder(QLineEdit* edit, int titleMessage) {
  const std::string title =
      std::string(MessageText(titleMessage)) + " " + std::string(MessageText(MsgDefaultFolderHint));
  const std::string folder = services_.dialogs->BrowseForFolder(title, PathBytes(edit->text()));
  if (!folder.empty()) edit->setText(PathText(folder));
}

// The dialog lives only for this call; true means OK passed every check and options.current now
// holds the edited record, false means it was left as it was.
bool EditOptions(QWidget* owner, OptionsState& options, const OptionsDialogServices& services) {
  TOptionsDlg dialog(options, services, owner);
  dialog.FillFromOptions(options.current);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace kelvane
