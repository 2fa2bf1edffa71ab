/*
 * Shows the run's options and a proposed settings record as controls, keeps the split type,
 * self-joining stub, uuencoding and parity controls consistent with each other as they change, and
 * on OK builds a settings record only once every check has passed. ConfirmSplit fixes the order of
 * calls: the constructor builds the controls and gathers the stubs, then FillFromOptions, then
 * SetPlan, then exec, and Confirmed is read only after the dialog was accepted. The updating_
 * counter, raised by the Updating guard, lets the signal handlers tell the dialog's own control
 * changes from the user's. OfferedStubs supplies the stub programs the self-joining choice lists.
 */
#include "ui/confirm_dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>
#include <string>

#include "formats/uuencode.h"
#include "formats/volume_names.h"
#include "run/set_name.h"
#include "settings/convert.h"
#include "settings/options.h"
#include "settings/persistence.h"
#include "settings/size_text.h"
#include "shell/message_texts.h"
#include "shell/path_services.h"
#include "shell/shipped_files.h"
#include "ui/controls.h"
#include "ui/help_window.h"
#include "ui/parity_choice.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_text.h"

namespace kelvane {
namespace {

// Room a self-joining first volume keeps for its records beside the stub.
constexpr std::int64_t kStubSlack = 512;
// The longest short name a uuencoded volume's header may carry.
constexpr char kWidestEncodedName[] = "zzzzzzzz.zzz";

// Radio buttons of one group exclude each other; unchecking one needs the exclusion off a moment.
void SetRadio(QRadioButton* button, bool checked) {
  // Returning early when the state already matches keeps a needless toggled signal from firing.
  if (button->isChecked() == checked) return;
  // Checking a button unchecks its siblings through the group's exclusion itself.
  if (checked) {
    button->setChecked(true);
    return;
  }
  // With auto-exclusion on, Qt will not uncheck the checked button of a group, so exclusion is
  // switched off for this one change and then restored.
  button->setAutoExclusive(false);
  button->setChecked(false);
  button->setAutoExclusive(true);
}

// Counts the dialog's own changes to its controls while it makes them.
struct Updating {
  // The depth rises for the guard's lifetime and falls on every exit path, early returns included.
  // It is a count, not a flag, so guarded calls may nest, as UUEncodeClick does inside
  // FillFromOptions; handlers react only when it is zero.
  explicit Updating(int& depth) : depth_(depth) { ++depth_; }
  ~Updating() { --depth_; }
  Updating(const Updating&) = delete;
  Updating& operator=(const Updating&) = delete;
  int& depth_;
};

// Sets the object name through the kelvane::Named overload and attaches a help topic only when one
// is given; zero means no topic, as for OK and Cancel. The control is returned so creating and
// naming fit one expression.
template <typename Control>
Control* Named(Control* control, const char* name, int helpContext) {
  kelvane::Named(control, name);
  if (helpContext != 0) SetHelpContext(control, helpContext);
  return control;
}

// What a stub is for, from its first bytes: an ELF program or a Windows one.
std::optional<StubChoice> StubAt(const std::string& path) {
  // A negative size means the file could not be sized, and such a path is not offered.
  const std::int64_t size = FileSize64(path);
  if (size < 0) return std::nullopt;
  // Only the first four bytes are read; if the file is shorter, the rest stay zero. StubFormatOf
  // decides from them, and anything not ELF is labelled Windows.
  std::string head(4, '\0');
  std::ifstream(path, std::ios::binary).read(head.data(), 4);
  const bool elf = StubFormatOf(head) == StubFormat::Elf;
  // The label pairs the system with the file's name part, for example "Linux (" plus the name plus
  // ")"; the size is kept as a 32-bit value.
  return StubChoice{path,
                    std::string(elf ? "Linux (" : "Windows (") + std::string(NamePart(path)) + ")",
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(size))};
}

}  // namespace

// The candidates are, in order, the options' stub and the two shipped stub files. Empty paths and
// paths already offered are skipped, so when the options' stub is readable it comes first, which
// FillFromOptions relies on when it selects position 0. A path that cannot be sized is left out.
std::vector<StubChoice> OfferedStubs(const std::string& optionsStub,
                                     std::string_view programFolder) {
  std::vector<StubChoice> offered;
  for (const std::string& path :
       {optionsStub, ShippedFilePath(programFolder, ShippedKind::Stub, kStubFileName),
        ShippedFilePath(programFolder, ShippedKind::Stub, kWindowsStubFileName)}) {
    if (path.empty() || std::any_of(offered.begin(), offered.end(),
                                    [&path](const StubChoice& c) { return c.path == path; })) {
      continue;
    }
    if (auto stub = StubAt(path)) offered.push_back(std::move(*stub));
  }
  return offered;
}

// Stubs passed in replace the search of the options' stub and the program folder; std::nullopt
// means search.
TConfirmDlg::TConfirmDlg(QWidget* owner, const OptionsState& options, TSettingsRecord proposal,
                         MessagePresenter& messages, std::function<void(QWidget*, int)> showHelp,
                         std::optional<std::vector<StubChoice>> stubs)
    : QDialog(owner),
      options_(options),
      proposal_(std::move(proposal)),
      messages_(messages),
      showHelp_(std::move(showHelp)),
      stubs_(stubs ? std::move(*stubs) : OfferedStubs(options.current.StubName, ProgramFolder())) {
  setObjectName(QStringLiteral("ConfirmDlg"));
  // CustomizeWindowHint limits the title bar to the hints listed: a title, the system menu, close
  // and context help, with no minimize or maximize.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                 Qt::WindowContextHelpButtonHint);
  setWindowTitle(QStringLiteral("Confirm split parameters"));
  setAccessibleName(windowTitle());
  BuildControls();
  contextHelp_ = new ContextHelp(this, HelpManual::Installed());
}

void TConfirmDlg::BuildControls() {
  auto* setLabel = new QLabel(QStringLiteral("Volume/se&t name(s):"), this);
  setLabel->setObjectName(QStringLiteral("SetLabel"));
  projectName_ = new QLineEdit(this);
  projectName_->setObjectName(QStringLiteral("ProjectName"));
  projectName_->setAccessibleName(AccessibleCaption(setLabel->text()));
  // The set name is capped at 260 characters.
  projectName_->setMaxLength(260);
  SetHelpContext(projectName_, kHelpSetName);
  setLabel->setBuddy(projectName_);
  // The buddy gives the label's mnemonic to the name field; the event filter, which matches the
  // "SetLabel" object name, adds the same for a mouse click.
  setLabel->installEventFilter(this);  // a click on the label goes to the name

  auto* typeGroup = new QGroupBox(QStringLiteral("Split type"), this);
  typeGroup->setObjectName(QStringLiteral("SplitTypeGroup"));
  solidSplit_ = Named(new QRadioButton(QStringLiteral("&Normal (solid) split"), typeGroup),
                      "SolidSplit", kHelpSolidSplit);
  separateSplit_ = Named(new QRadioButton(QStringLiteral("&Separate multifile split"), typeGroup),
                         "SeparateSplit", kHelpSeparateSplit);
  binarySplit_ =
      Named(new QRadioButton(QStringLiteral("Binary split (&with .bat file)"), typeGroup),
            "BinarySplit", kHelpBinarySplit);
  sfx_ = Named(new QCheckBox(QStringLiteral("Self-&joining volumes"), typeGroup), "SFX",
               kHelpSelfJoining);
  sfx_->setFocusPolicy(Qt::ClickFocus);  // not a tab stop
  // Which system the set opens on: the first volume is the stub, named NAME.run or NAME.exe.
  stubFor_ = new QComboBox(typeGroup);
  stubFor_->setObjectName(QStringLiteral("StubFor"));
  stubFor_->setAccessibleName(QStringLiteral("Stub"));
  SetHelpContext(stubFor_, kHelpSelfJoining);
  for (const StubChoice& stub : stubs_) stubFor_->addItem(QtString(stub.label));
  // It starts disabled; UpdateStubChoice enables it only while self-joining is both enabled and
  // checked and at least one stub is listed.
  stubFor_->setEnabled(false);
  auto* typeLayout = new QVBoxLayout(typeGroup);
  for (QWidget* control :
       {static_cast<QWidget*>(solidSplit_), static_cast<QWidget*>(separateSplit_),
        static_cast<QWidget*>(binarySplit_), static_cast<QWidget*>(sfx_)})
    typeLayout->addWidget(control);
  auto* stubRow = new QHBoxLayout;
  stubRow->addSpacing(20);  // under the check box it belongs to
  stubRow->addWidget(stubFor_, 1);
  typeLayout->addLayout(stubRow);

  auto* diskGroup = new QGroupBox(QStringLiteral("Disk operations"), this);
  diskGroup->setObjectName(QStringLiteral("DiskOperationsGroup"));
  moveFile_ =
      Named(new QCheckBox(QStringLiteral("&Move file(s)"), diskGroup), "MoveFile", kHelpMoveFiles);
  formatDisks_ = Named(new QCheckBox(QStringLiteral("&Format disks"), diskGroup), "FormatDisks",
                       kHelpFormatDisks);
  flushBuf_ = Named(new QCheckBox(QStringLiteral("Flush &buffers"), diskGroup), "FlushBuf",
                    kHelpFlushBuffers);
  verifyWrites_ = Named(new QCheckBox(QStringLiteral("Verify &disk writes"), diskGroup),
                        "VerifyWrites", kHelpVerifyWrites);
  auto* diskLayout = new QVBoxLayout(diskGroup);
  for (QWidget* control : {static_cast<QWidget*>(moveFile_), static_cast<QWidget*>(formatDisks_),
                           static_cast<QWidget*>(flushBuf_), static_cast<QWidget*>(verifyWrites_)})
    diskLayout->addWidget(control);

  auto* volumeGroup = new QGroupBox(QStringLiteral("Volumes"), this);
  volumeGroup->setObjectName(QStringLiteral("VolumesGroup"));
  auto* sizeLabel = new QLabel(QStringLiteral("Maximum volume si&ze"), volumeGroup);
  volumeSizes_ = new QComboBox(volumeGroup);
  volumeSizes_->setObjectName(QStringLiteral("VolumeSizes"));
  volumeSizes_->setAccessibleName(AccessibleCaption(sizeLabel->text()));
  SetHelpContext(volumeSizes_, kHelpVolumeSizes);
  // Positions in the combo match the indices of kMaxVolumeChoices; UpdateParity, FillFromOptions
  // and OKBtnClick rely on this, with kCustomSizeChoice as the custom-size position.
  for (const VolumeSizeChoice& choice : kMaxVolumeChoices)
    volumeSizes_->addItem(QtString(choice.text));
  sizeLabel->setBuddy(volumeSizes_);
  custVolEdit_ = new QLineEdit(volumeGroup);
  custVolEdit_->setObjectName(QStringLiteral("CustVolEdit"));
  custVolEdit_->setAccessibleName(QStringLiteral("Custom size"));
  SetHelpContext(custVolEdit_, kHelpCustomVolumeSize);
  custVolLabel_ = new QLabel(QStringLiteral("bytes"), volumeGroup);
  custVolLabel_->setObjectName(QStringLiteral("CustVolLabel"));
  auto* volumeLayout = new QGridLayout(volumeGroup);
  volumeLayout->addWidget(sizeLabel, 0, 0, 1, 2);
  volumeLayout->addWidget(volumeSizes_, 1, 0, 1, 2);
  volumeLayout->addWidget(custVolEdit_, 2, 0);
  volumeLayout->addWidget(custVolLabel_, 2, 1);
  // Shows how the custom text is read in the options' size format; UpdateCustomSize shows it only
  // while the custom position is chosen.
  sizeUnderstood_ = SizeUnderstoodLabel(custVolEdit_, options_.format, volumeGroup);
  volumeLayout->addWidget(sizeUnderstood_, 3, 0, 1, 2);
  volumeLayout->setColumnStretch(0, 1);

  auto* uueGroup = new QGroupBox(this);
  uueGroup->setObjectName(QStringLiteral("UUEncodeGroup"));
  uuEncode_ =
      Named(new QCheckBox(QStringLiteral("&UUEncode"), uueGroup), "UUEncode", kHelpUuencode);
  uueFirst_ = Named(new QRadioButton(QStringLiteral("UUEncode &original file"), uueGroup),
                    "UUEFirst", kHelpUuencodeOriginal);
  uueAfter_ = Named(new QRadioButton(QStringLiteral("UUEncode &volumes"), uueGroup), "UUEAfter",
                    kHelpUuencodeVolumes);
  auto* uueLayout = new QVBoxLayout(uueGroup);
  uueLayout->addWidget(uuEncode_);
  uueLayout->addWidget(uueFirst_);
  uueLayout->addWidget(uueAfter_);
  uueLayout->addStretch(1);

  parity_ = new ParityChoice(QStringLiteral("Add &parity files for"), this);

  okBtn_ = Named(new QPushButton(QStringLiteral("OK"), this), "OKBtn", 0);
  cancelBtn_ = Named(new QPushButton(QStringLiteral("Cancel"), this), "CancelBtn", 0);
  helpBtn_ = Named(new QPushButton(QStringLiteral("Help"), this), "HelpBtn", kHelpConfirmSplit);
  okBtn_->setDefault(true);
  cancelBtn_->setAutoDefault(false);
  helpBtn_->setAutoDefault(false);
  // Help stays disabled without a showHelp callback, and the click handler checks the callback
  // again.
  helpBtn_->setEnabled(static_cast<bool>(showHelp_));

  auto* grid = new QGridLayout;
  grid->addWidget(setLabel, 0, 0, 1, 2);
  grid->addWidget(projectName_, 1, 0, 1, 2);
  grid->addWidget(typeGroup, 2, 0);
  grid->addWidget(diskGroup, 2, 1);
  grid->addWidget(volumeGroup, 3, 0);
  grid->addWidget(uueGroup, 3, 1);
  grid->addWidget(parity_, 4, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(okBtn_);
  buttons->addWidget(cancelBtn_);
  buttons->addWidget(helpBtn_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addLayout(buttons);
  // It opens at the size its controls ask for and may be made larger.
  layout->setSizeConstraint(QLayout::SetMinimumSize);

  // Only one radio button of each group is placed in the chain, since Qt moves between
  // auto-exclusive siblings with the arrow keys. The self-joining box is left out because it takes
  // click focus only.
  setTabOrder(projectName_, solidSplit_);
  setTabOrder(solidSplit_, stubFor_);
  setTabOrder(stubFor_, moveFile_);
  setTabOrder(moveFile_, formatDisks_);
  setTabOrder(formatDisks_, flushBuf_);
  setTabOrder(flushBuf_, verifyWrites_);
  setTabOrder(verifyWrites_, volumeSizes_);
  setTabOrder(volumeSizes_, custVolEdit_);
  setTabOrder(custVolEdit_, uuEncode_);
  setTabOrder(uuEncode_, uueFirst_);
  setTabOrder(uueFirst_, parity_->Box());
  setTabOrder(parity_->Box(), parity_->CountField());
  setTabOrder(parity_->CountField(), okBtn_);
  setTabOrder(okBtn_, cancelBtn_);
  setTabOrder(cancelBtn_, helpBtn_);

  // Both handlers on currentIndexChanged run in the order they were connected. Here
  // UpdateCustomSize gets true, so a user's newly chosen custom size moves the focus into the
  // custom edit.
  connect(volumeSizes_, &QComboBox::currentIndexChanged, this, [this] { UpdateCustomSize(true); });
  // What the parity adds follows the size, the split type and the uuencoding.
  connect(parity_, &ParityChoice::changed, this, [this] { UpdateParity(); });
  connect(volumeSizes_, &QComboBox::currentIndexChanged, this, [this] { UpdateParity(); });
  connect(custVolEdit_, &QLineEdit::textChanged, this, [this] { UpdateParity(); });
  for (QAbstractButton* control :
       {static_cast<QAbstractButton*>(solidSplit_), static_cast<QAbstractButton*>(separateSplit_),
        static_cast<QAbstractButton*>(binarySplit_), static_cast<QAbstractButton*>(uuEncode_)}) {
    connect(control, &QAbstractButton::toggled, this, [this] { UpdateParity(); });
  }
  // A check box reacts to every change the user makes: a click, a key, or a screen reader's toggle
  // (which emits no click). The dialog's own changes run no reactions.
  connect(sfx_, &QCheckBox::toggled, this, [this] { UpdateStubChoice(); });
  connect(flushBuf_, &QCheckBox::toggled, this, [this] {
    if (updating_ == 0) FlushBufClick();
  });
  connect(uuEncode_, &QCheckBox::toggled, this, [this] {
    if (updating_ == 0) UUEncodeClick();
  });
  // What entering a radio button does runs for a click and a toggle as well (a screen reader's
  // action moves no focus).
  const auto entered = [this](QRadioButton* button, void (TConfirmDlg::*reaction)()) {
    connect(button, &QRadioButton::clicked, this, [this, reaction] {
      if (updating_ == 0) (this->*reaction)();
    });
    connect(button, &QRadioButton::toggled, this, [this, reaction](bool on) {
      if (on && updating_ == 0) (this->*reaction)();
    });
  };
  entered(uueAfter_, &TConfirmDlg::UUEAfterEntered);
  entered(uueFirst_, &TConfirmDlg::UUEFirstEntered);
  entered(binarySplit_, &TConfirmDlg::BinaryEntered);
  entered(solidSplit_, &TConfirmDlg::SolidOrSeparateEntered);
  entered(separateSplit_, &TConfirmDlg::SolidOrSeparateEntered);
  // The event filter turns focus arriving by keyboard (Tab or the arrow keys) into the same
  // entered reactions.
  for (QWidget* control : {static_cast<QWidget*>(uueAfter_), static_cast<QWidget*>(uueFirst_),
                           static_cast<QWidget*>(binarySplit_), static_cast<QWidget*>(solidSplit_),
                           static_cast<QWidget*>(separateSplit_)})
    control->installEventFilter(this);
  connect(okBtn_, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(cancelBtn_, &QPushButton::clicked, this, &QDialog::reject);
  connect(helpBtn_, &QPushButton::clicked, this, [this] {
    if (showHelp_) showHelp_(this, kHelpConfirmSplit);
  });
}

bool TConfirmDlg::eventFilter(QObject* watched, QEvent* event) {
  // The click on the set label only moves the focus; the event is still passed on.
  if (event->type() == QEvent::MouseButtonRelease && watched->objectName() == "SetLabel") {
    projectName_->setFocus(Qt::MouseFocusReason);
  } else if (event->type() == QEvent::FocusIn) {
    // Focus moving between the dialog's controls, not the dialog becoming active again.
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
    // Focus that returns with the window or after a popup closes is not an entry into the button.
    // These focus reactions are not gated by updating_.
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
      if (watched == uueAfter_) {
        UUEAfterEntered();
      } else if (watched == uueFirst_) {
        UUEFirstEntered();
      } else if (watched == binarySplit_) {
        BinaryEntered();
      } else if (watched == solidSplit_ || watched == separateSplit_) {
        SolidOrSeparateEntered();
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

// The guard is held for the whole fill, so the toggles made here run no click reactions; the ones
// needed are called directly, FlushBufClick after the flush box and UUEncodeClick after the
// uuencode box. UUEncodeClick resets the uuencode radios, which is why the stored UUEFirst and
// UUEAfter are applied after it.
void TConfirmDlg::FillFromOptions() {
  const Updating updating(updating_);
  const TOptRecord& options = options_.current;
  SetRadio(solidSplit_, true);
  sfx_->setChecked(false);
  // The options' own stub comes first in the list.
  stubFor_->setCurrentIndex(stubs_.empty() ? -1 : 0);
  // A stored selection at or beyond the list's size falls back to the custom position.
  volumeSizes_->setCurrentIndex(options.MaxVolCheckSel < kMaxVolumeChoices.size()
                                    ? options.MaxVolCheckSel
                                    : kCustomSizeChoice);
  custVolEdit_->setText(QtString(options.CustomMaxVolume));
  moveFile_->setChecked(IsSet(options.MoveFiles));
  formatDisks_->setChecked(IsSet(options.AskFormatDisk));
  flushBuf_->setChecked(IsSet(options.FlushDiskBuffers));
  FlushBufClick();
  verifyWrites_->setChecked(IsSet(options.VerifyDiskWrites));
  uuEncode_->setChecked(IsSet(options.DoUUE));
  UUEncodeClick();
  SetRadio(uueFirst_, IsSet(options.UUEFirst));
  SetRadio(uueAfter_, IsSet(options.UUEAfter));
  // The stored moment decides the split types as entering it would: uuencoding the volumes allows
  // every type, so a stored "volumes" does not force the binary split.
  if (IsSet(options.DoUUE) && IsSet(options.UUEAfter)) UUEAfterEntered();
  // The set name comes from the proposal, not from the options.
  projectName_->setText(PathText(proposal_.SetName));
  parity_->SetChoice(options.Parity);
  // False here: filling the controls should not move the focus.
  UpdateCustomSize(false);
  UpdateParity();
}

void TConfirmDlg::SetPlan(SplitPlan plan) {
  plan_ = std::move(plan);
  UpdateParity();
}

// Parity where the split can have it, with what it adds at the size chosen.
void TConfirmDlg::UpdateParity() {
  // Only OperationType and DoUUE are filled, which is all this record is built for; ParityRefusal
  // judges them together with whether the destination is removable.
  TSettingsRecord planned;
  planned.OperationType = solidSplit_->isChecked()      ? kOperationSolidSplit
                          : separateSplit_->isChecked() ? kOperationSeparateSplit
                                                        : kOperationBinarySplit;
  planned.DoUUE = ToLongBool(uuEncode_->isChecked());
  parity_->SetUnavailable(QtString(ParityRefusal(planned, plan_.removableDestination)));
  // The size is the listed choice's bytes, or the custom text parsed in the options' format; an
  // empty selection also falls to the custom text, and text that does not parse gives 0.
  std::int64_t volumeSize = 0;
  const int position = volumeSizes_->currentIndex();
  if (position >= 0 && position != kCustomSizeChoice &&
      static_cast<std::size_t>(position) < kMaxVolumeChoices.size()) {
    volumeSize = kMaxVolumeChoices[static_cast<std::size_t>(position)].bytes;
  } else if (!ParseSizeText(PathBytes(custVolEdit_->text()), volumeSize, options_.format)) {
    volumeSize = 0;
  }
  const std::string choice = parity_->Choice();
  // No cost is shown without a parity choice or without source sizes in the plan; an empty QString
  // clears the cost. With a cost of 3 files, the text reads "adds 3 parity file(s), " followed by
  // the size text.
  const std::optional<ParityCost> cost =
      choice.empty() || plan_.sourceSizes.empty()
          ? std::nullopt
          : PlannedParityCost(plan_, planned.OperationType, volumeSize, choice);
  parity_->SetCost(cost ? QString::fromStdString("adds " + std::to_string(cost->files) +
                                                 " parity file(s), " + SizeDisplayText(cost->bytes))
                        : QString());
}

void TConfirmDlg::UpdateCustomSize(bool focus) {
  const bool custom = volumeSizes_->currentIndex() == kCustomSizeChoice;
  // The enabled state is read before it changes, so the focus moves only when the custom size has
  // just become enabled and a user change asked for it.
  const bool wasEnabled = custVolEdit_->isEnabled();
  custVolEdit_->setEnabled(custom);
  custVolLabel_->setEnabled(custom);
  sizeUnderstood_->setVisible(custom);
  if (focus && custom && !wasEnabled) custVolEdit_->setFocus();
}

// Verifying follows flushing; while disabled its check mark stays and OKBtnClick still saves it.
void TConfirmDlg::FlushBufClick() { verifyWrites_->setEnabled(flushBuf_->isChecked()); }

// Turning uuencoding on selects "original file" and clears "volumes"; that disables the solid
// split, so TypeRule forces binary. Turning it off re-enables solid, and TypeRule undoes a binary
// split it had forced.
void TConfirmDlg::UUEncodeClick() {
  const Updating updating(updating_);
  const bool on = uuEncode_->isChecked();
  SetRadio(uueFirst_, on);
  SetRadio(uueAfter_, false);
  uueFirst_->setEnabled(on);
  uueAfter_->setEnabled(on);
  solidSplit_->setEnabled(!on || uueAfter_->isChecked());
  TypeRule();
}

void TConfirmDlg::UUEAfterEntered() {
  const Updating updating(updating_);
  // Entering "volumes" allows the solid split only while uuencoding is on.
  solidSplit_->setEnabled(uuEncode_->isChecked());
  TypeRule();
}

void TConfirmDlg::UUEFirstEntered() {
  const Updating updating(updating_);
  // Entering "original file" with uuencoding on disables the solid split, and TypeRule then forces
  // binary.
  solidSplit_->setEnabled(!uuEncode_->isChecked());
  TypeRule();
}

void TConfirmDlg::BinaryEntered() {
  // The binary split has no self-joining volumes; the box keeps its check mark, but OKBtnClick
  // treats a disabled box as not self-joining.
  sfx_->setEnabled(false);
  UpdateStubChoice();
}

void TConfirmDlg::SolidOrSeparateEntered() {
  sfx_->setEnabled(true);
  UpdateStubChoice();
}

void TConfirmDlg::UpdateStubChoice() {
  stubFor_->setEnabled(sfx_->isEnabled() && sfx_->isChecked() && stubFor_->count() > 0);
}

std::int32_t TConfirmDlg::StubSize() const {
  // -1 when nothing is selected, as with an empty stub list.
  const int chosen = stubFor_->currentIndex();
  return chosen < 0 ? -1 : stubs_[static_cast<std::size_t>(chosen)].size;
}

// Uuencoding the original file allows only the binary split; uuencoding the volumes, every type.
void TConfirmDlg::TypeRule() {
  // The solid split's enabled state is the only input: the separate split and self-joining follow
  // it.
  const bool solid = solidSplit_->isEnabled();
  separateSplit_->setEnabled(solid);
  sfx_->setEnabled(solid);
  if (!solid) {
    SetRadio(solidSplit_, false);
    SetRadio(separateSplit_, false);
    SetRadio(binarySplit_, true);
  } else if (binarySplit_->isChecked() && forcedBinary_) {
    // The binary split the rule forced goes again; a type the user chose stays.
    SetRadio(binarySplit_, false);
    SetRadio(solidSplit_, true);
  } else if (!separateSplit_->isChecked() && !binarySplit_->isChecked()) {
    // When no type is checked, for example after the unchecks above, the solid split becomes the
    // default.
    SetRadio(solidSplit_, true);
  }
  // This remembers whether this pass forced binary, so a later pass that allows solid undoes only
  // that.
  forcedBinary_ = !solid;
  UpdateStubChoice();
}

void TConfirmDlg::OKBtnClick() {
  // The options are changed on a copy; options_ itself is never written.
  TOptRecord options = options_.current;
  options.FlushDiskBuffers = ToLongBool(flushBuf_->isChecked());
  options.VerifyDiskWrites = ToLongBool(verifyWrites_->isChecked());
  // An empty selection (-1) is stored as position 0.
  options.MaxVolCheckSel = static_cast<std::uint8_t>(std::max(0, volumeSizes_->currentIndex()));
  options.CustomMaxVolume = custVolEdit_->text().toStdString();
  options.AskFormatDisk = ToLongBool(formatDisks_->isChecked());
  options.MoveFiles = ToLongBool(moveFile_->isChecked());
  options.DoUUE = ToLongBool(uuEncode_->isChecked());
  options.UUEFirst = ToLongBool(uueFirst_->isChecked());
  options.UUEAfter = ToLongBool(uueAfter_->isChecked());
  // Uuencoding without a moment chosen encodes the volumes, as the split does.
  if (IsSet(options.DoUUE) && !IsSet(options.UUEFirst) && !IsSet(options.UUEAfter)) {
    options.UUEAfter = kTrue;
  }

  // Everything is checked on copies: the run's settings exist only once every check has passed.
  TSettingsRecord settings = proposal_;
  if (const int code = TryConvertOptions(options, settings, options_.format); code != kConvertOk) {
    // A refused size says which forms are taken, or what to write instead.
    MessageRequest box = ConvertFailureBox(code, options, options_.format);
    // The block size is not among this dialog's controls: the text says where it is set.
    if (code == kConvertBlockAboveVolume) {
      box.text =
          "The volume size is smaller than the input/output block size set in Options > Disk.";
    }
    // Said once; the focus goes where it can be mended.
    messages_.Ask(box);
    // Size errors send the focus to the custom edit; other conversion errors send it to the name.
    if (code == kConvertBadVolumeSize || code == kConvertBlockAboveVolume) {
      custVolEdit_->setFocus();
    } else {
      projectName_->setFocus();
    }
    return;
  }
  const std::uint16_t operation = solidSplit_->isChecked()      ? kOperationSolidSplit
                                  : separateSplit_->isChecked() ? kOperationSeparateSplit
                                                                : kOperationBinarySplit;
  // A disabled self-joining box means no self-joining, whatever its check mark says.
  const bool selfJoining = sfx_->isEnabled() && sfx_->isChecked();
  const std::string name = PathBytes(projectName_->text());
  if (const std::string problem = SetNameProblem(name); !problem.empty()) {
    Fail(problem, projectName_);
    return;
  }
  if (selfJoining) {
    // The first volume holds the stub and at least the volume records beside it.
    const std::int64_t needed = std::int64_t{StubSize()} + kStubSlack;
    const std::int64_t room = IsSet(options.DoUUE)
                                  ? UUECapacity(kWidestEncodedName, settings.MaxVolumeSize)
                                  : settings.MaxVolumeSize;
    if (room < needed) {
      // The message names the stub's own size; the volume needs room for its records too.
      Fail(FormatMessageText(MsgVolumeBelowStub, {std::to_string(StubSize())}), projectName_);
      return;
    }
  }

  settings.OperationType = operation;
  settings.SelfJoining = ToLongBool(selfJoining);
  // StubName is replaced only when self-joining with a stub chosen; otherwise the proposal's value
  // stays.
  if (selfJoining && stubFor_->currentIndex() >= 0) {
    settings.StubName = stubs_[static_cast<std::size_t>(stubFor_->currentIndex())].path;
  }
  // Parity is checked last, after conversion, the set name and the stub's room.
  if (!parity_->Valid()) {
    Fail(
        "Write how many lost volumes the parity rebuilds: a number (1 to 128) or a share of "
        "the volumes (1% to 100%)",
        parity_->CountField());
    return;
  }
  settings.Parity = parity_->Choice();
  settings.SetName = name;
  // confirmed_ is set only here, just before accept, so Confirmed has a value only after OK passed
  // every check.
  confirmed_ = std::move(settings);
  accept();
}

void TConfirmDlg::Fail(const std::string& message, QWidget* focus) {
  // Each failure shows a warning box with the error caption and only an OK button, then focuses
  // the control to mend.
  messages_.Ask({message, std::string(MessageText(MsgCaptionError)), MessageIcon::Warning,
                 MessageButtons::Ok});
  focus->setFocus();
}

std::optional<TSettingsRecord> ConfirmSplit(QWidget* owner, const OptionsState& options,
                                            const TSettingsRecord& proposal, const SplitPlan& plan,
                                            MessagePresenter& messages,
                                            std::function<void(QWidget*, int)> showHelp) {
  // SetPlan follows FillFromOptions so that the parity cost is worked out from the filled
  // controls; adjustSize comes before centering so the final size is known. Cancel or closing the
  // window gives std::nullopt.
  TConfirmDlg dialog(owner, options, proposal, messages, std::move(showHelp));
  dialog.FillFromOptions();
  dialog.SetPlan(plan);
  dialog.adjustSize();
  CenterWindow(&dialog);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Confirmed();
}

}  // namespace kelvane
