/*
 * Maps help context numbers to pages and anchors of the manual, and cuts a topic's section out of
 * its page for pop-ups. kTopics is a constant table kept sorted by context, so FindHelpTopic can
 * binary-search it; TopicUrl and TopicHtml both start from that lookup. Controls carry their
 * number as a dynamic property, and HelpContextHolder walks up the parents within one window to
 * the nearest widget that has one.
 */
#include "ui/help_manual.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <array>

#include "shell/shipped_files.h"
#include "ui/app_window.h"
#include "ui/qt_text.h"

namespace kelvane {
namespace {

// The dynamic property that SetHelpContext writes and HelpContextOf reads; a widget without it
// reads back 0.
constexpr char kContextProperty[] = "helpContext";
constexpr char kContentsPage[] = "index.html";

// Sorted by number.
constexpr std::array kTopics = {
    HelpTopic{kHelpContents, kContentsPage, ""},
    HelpTopic{kHelpMainWindow, "main-window.html", "main-window"},
    HelpTopic{kHelpOptionsDisk, "options.html", "disk"},
    HelpTopic{kHelpOptionsSystem, "options.html", "system"},
    HelpTopic{kHelpOptionsSplitCombine, "options.html", "split-combine"},
    HelpTopic{kHelpTips, "tips.html", "tips"},
    HelpTopic{kHelpAbout, "about.html", "about"},
    HelpTopic{kHelpConfirmSplit, "splitting.html", "confirm-split"},
    HelpTopic{kHelpWhatsNew, "whats-new.html", "whats-new"},
    HelpTopic{kHelpGapSize, "options.html", "gap-size"},
    HelpTopic{kHelpGapEnable, "options.html", "gap-enable"},
    HelpTopic{kHelpBlockSizes, "options.html", "block-sizes"},
    HelpTopic{kHelpCustomBlockSize, "options.html", "custom-block-size"},
    HelpTopic{kHelpFlushBuffers, "options.html", "flush-buffers"},
    HelpTopic{kHelpVerifyWrites, "options.html", "verify-writes"},
    HelpTopic{kHelpOperationSpeed, "options.html", "operation-speed"},
    HelpTopic{kHelpVolumeSizes, "options.html", "volume-sizes"},
    HelpTopic{kHelpCustomVolumeSize, "options.html", "custom-volume-size"},
    HelpTopic{kHelpFormatDisks, "options.html", "format-disks"},
    HelpTopic{kHelpSaveWindowPosition, "options.html", "save-window-position"},
    HelpTopic{kHelpSaveOnExit, "options.html", "save-on-exit"},
    HelpTopic{kHelpUseSounds, "options.html", "use-sounds"},
    HelpTopic{kHelpPromptSound, "options.html", "prompt-sound"},
    HelpTopic{kHelpFinishSound, "options.html", "finish-sound"},
    HelpTopic{kHelpSelectSound, "options.html", "select-sound"},
    HelpTopic{kHelpTestSound, "options.html", "test-sound"},
    HelpTopic{kHelpMoveFiles, "options.html", "move-files"},
    HelpTopic{kHelpMoveToTrash, "options.html", "move-to-trash"},
    HelpTopic{kHelpLaunchAfterCombine, "options.html", "launch-after-combine"},
    HelpTopic{kHelpDefaultSplitFolder, "options.html", "default-split-folder"},
    HelpTopic{kHelpDefaultCombineFolder, "options.html", "default-combine-folder"},
    HelpTopic{kHelpBrowseFolder, "options.html", "browse-folder"},
    HelpTopic{kHelpUuencode, "options.html", "uuencode"},
    HelpTopic{kHelpUuencodeOriginal, "splitting.html", "uuencode-original"},
    HelpTopic{kHelpUuencodeVolumes, "splitting.html", "uuencode-volumes"},
    HelpTopic{kHelpSetName, "splitting.html", "set-name"},
    HelpTopic{kHelpSolidSplit, "splitting.html", "solid-split"},
    HelpTopic{kHelpSeparateSplit, "splitting.html", "separate-split"},
    HelpTopic{kHelpBinarySplit, "splitting.html", "binary-split"},
    HelpTopic{kHelpSelfJoining, "splitting.html", "self-joining"},
    HelpTopic{kHelpCatalogItems, "combining.html", "catalog-items"},
    HelpTopic{kHelpCatalogInformation, "combining.html", "catalog-information"},
    HelpTopic{kHelpCatalogAll, "combining.html", "catalog-all"},
    HelpTopic{kHelpCatalogNothing, "combining.html", "catalog-nothing"},
    HelpTopic{kHelpParity, "parity.html", "parity-choice"},
};

// Keeps FindHelpTopic's lower_bound correct: a topic added out of order fails the build.
static_assert(std::ranges::is_sorted(kTopics, {}, &HelpTopic::context));

// Anchor names from the parsed HTML sit in the fragments' character formats, so every fragment of
// the block is checked.
bool HasAnchor(const QTextBlock& block, const QString& anchor) {
  for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
    if (fragment.fragment().charFormat().anchorNames().contains(anchor)) return true;
  }
  return false;
}

}  // namespace

std::span<const HelpTopic> HelpTopics() { return kTopics; }

const HelpTopic* FindHelpTopic(int context) {
  // lower_bound gives the first entry not below `context`, and it counts only on an exact match.
  // 999 lands on 1000 (gap size) and gives null; a number above 1035 reaches end() and gives null
  // too.
  const auto* found = std::ranges::lower_bound(kTopics, context, {}, &HelpTopic::context);
  return found != kTopics.end() && found->context == context ? found : nullptr;
}

const HelpManual& HelpManual::Installed() {
  // A function-local static, so the folder is worked out once, on the first call, from the running
  // program's folder.
  static const HelpManual manual(QString::fromStdString(ShippedFilePath(
      QCoreApplication::applicationDirPath().toStdString(), ShippedKind::Data, "help")));
  return manual;
}

bool HelpManual::Exists() const {
  // Only the contents page is checked; other pages may still be absent.
  return QFileInfo(folder_ + QLatin1Char('/') + QLatin1String(kContentsPage)).isFile();
}

QUrl HelpManual::TopicUrl(int context) const {
  const HelpTopic* topic = FindHelpTopic(context);
  if (topic == nullptr) return {};
  QUrl url = QUrl::fromLocalFile(folder_ + QLatin1Char('/') + QtString(topic->page));
  // Without an anchor the URL has no fragment, so the page opens at its top.
  if (!topic->anchor.empty()) url.setFragment(QtString(topic->anchor));
  return url;
}

QString HelpManual::TopicHtml(int context) const {
  const HelpTopic* topic = FindHelpTopic(context);
  // An entry with an empty anchor, such as the contents page, has no section to cut out, so it
  // gives no pop-up text.
  if (topic == nullptr || topic->anchor.empty()) return {};
  QFile page(folder_ + QLatin1Char('/') + QtString(topic->page));
  if (!page.open(QIODevice::ReadOnly)) return {};
  QTextDocument document;
  // The whole page is read as UTF-8 and parsed, so its blocks and anchors can be searched.
  document.setHtml(QString::fromUtf8(page.readAll()));

  // From the block that holds the anchor (the topic's heading) to the next heading.
  const QString anchor = QtString(topic->anchor);
  QTextBlock block = document.begin();
  while (block.isValid() && !HasAnchor(block, anchor)) block = block.next();
  if (!block.isValid()) return {};
  QTextCursor cursor(block);
  QTextBlock last = block;
  // Takes in the following blocks while headingLevel is 0. It stops before the next heading of any
  // level, or at the end of the document.
  for (QTextBlock next = block.next(); next.isValid() && next.blockFormat().headingLevel() == 0;
       next = next.next()) {
    last = next;
  }
  // length() counts the block's trailing separator, so minus 1 ends the selection on the last
  // block's final character.
  cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
  return QTextDocumentFragment(cursor).toHtml();
}

void SetHelpContext(QWidget* control, int context) {
  control->setProperty(kContextProperty, context);
}

int HelpContextOf(const QWidget* control) {
  // A null control counts as having no number, the same 0 as a widget without the property.
  return control != nullptr ? control->property(kContextProperty).toInt() : 0;
}

QWidget* HelpContextHolder(QWidget* control) {
  for (QWidget* widget = control; widget != nullptr; widget = widget->parentWidget()) {
    if (HelpContextOf(widget) != 0) return widget;
    // The walk stops at the window's top widget, so a control in a dialog never takes the number
    // of its owner window.
    if (widget->isWindow()) break;
  }
  return nullptr;
}

}  // namespace kelvane
