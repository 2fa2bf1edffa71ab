#pragma once
// The manual shipped with kelva (a folder "help" of HTML pages) and the context numbers that
// lead into it: commands and buttons open a topic by number, and every control that has a topic
// carries its number for context help.

#include <QString>
#include <QUrl>
#include <span>
#include <string_view>

class QWidget;

namespace kelvane {

// Topics opened by commands and buttons. The main window's own (contents 0, main window 5,
// tips 10, what's new 17) are in app_window.h.
inline constexpr int kHelpOptionsDisk = 6;
inline constexpr int kHelpOptionsSystem = 7;
inline constexpr int kHelpOptionsSplitCombine = 8;
inline constexpr int kHelpAbout = 12;
inline constexpr int kHelpConfirmSplit = 16;

// Topics of single controls, for context help.
inline constexpr int kHelpGapSize = 1000;
inline constexpr int kHelpGapEnable = 1001;
inline constexpr int kHelpBlockSizes = 1002;
inline constexpr int kHelpCustomBlockSize = 1003;
inline constexpr int kHelpFlushBuffers = 1004;
inline constexpr int kHelpVerifyWrites = 1005;
inline constexpr int kHelpOperationSpeed = 1006;
inline constexpr int kHelpVolumeSizes = 1007;
inline constexpr int kHelpCustomVolumeSize = 1008;
inline constexpr int kHelpFormatDisks = 1009;
inline constexpr int kHelpSaveWindowPosition = 1010;
inline constexpr int kHelpSaveOnExit = 1011;
inline constexpr int kHelpUseSounds = 1012;
inline constexpr int kHelpPromptSound = 1013;
inline constexpr int kHelpFinishSound = 1014;
inline constexpr int kHelpSelectSound = 1015;
inline constexpr int kHelpTestSound = 1016;
inline constexpr int kHelpMoveFiles = 1017;
inline constexpr int kHelpMoveToTrash = 1018;
inline constexpr int kHelpLaunchAfterCombine = 1019;
inline constexpr int kHelpDefaultSplitFolder = 1020;
inline constexpr int kHelpDefaultCombineFolder = 1021;
inline constexpr int kHelpBrowseFolder = 1022;
inline constexpr int kHelpUuencode = 1023;
inline constexpr int kHelpUuencodeOriginal = 1024;
inline constexpr int kHelpUuencodeVolumes = 1025;
inline constexpr int kHelpSetName = 1026;
inline constexpr int kHelpSolidSplit = 1027;
inline constexpr int kHelpSeparateSplit = 1028;
inline constexpr int kHelpBinarySplit = 1029;
inline constexpr int kHelpSelfJoining = 1030;
inline constexpr int kHelpCatalogItems = 1031;
inline constexpr int kHelpCatalogInformation = 1032;
inline constexpr int kHelpCatalogAll = 1033;
inline constexpr int kHelpCatalogNothing = 1034;
inline constexpr int kHelpParity = 1035;

// Where a context number leads: a page of the manual and an anchor in it (empty: the page's top).
struct HelpTopic {
  int context;
  std::string_view page;
  std::string_view anchor;
};

// Every context number the program uses, with its place in the manual.
std::span<const HelpTopic> HelpTopics();
// The topic of a context number; null for a number the manual does not know.
const HelpTopic* FindHelpTopic(int context);

// The manual in one folder. Reads its pages on demand; nothing is kept open.
class HelpManual {
 public:
  explicit HelpManual(QString folder) : folder_(std::move(folder)) {}

  // The manual shipped with the program: the folder "help" beside the running program (a build
  // tree) or in the installed tree's data folder.
  static const HelpManual& Installed();

  const QString& Folder() const { return folder_; }
  // Whether the contents page is there.
  bool Exists() const;
  // The page and anchor of a context number, as a local file URL; invalid for an unknown number.
  QUrl TopicUrl(int context) const;
  // The topic's own section as HTML, from its heading up to the next heading: what a context-help
  // pop-up shows. Empty when the number, its page or its anchor is missing.
  QString TopicHtml(int context) const;

 private:
  QString folder_;
};

// A control's context number (a dynamic property), 0 for none.
void SetHelpContext(QWidget* control, int context);
int HelpContextOf(const QWidget* control);
// The control itself when it has a number, else the nearest enclosing widget of the same window
// that has one; null when none has.
QWidget* HelpContextHolder(QWidget* control);

}  // namespace kelvane
