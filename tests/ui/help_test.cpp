// The shipped manual, the help window, context help and the about box, without a display.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThisClickedEvent>
#include <QtTest>
#include <map>
#include <memory>
#include <set>

#include "ui/about_box.h"
#include "ui/app_window.h"
#include "ui/catalog_dialog.h"
#include "ui/confirm_dialog.h"
#include "ui/help_manual.h"
#include "ui/help_window.h"
#include "ui/options_dialog.h"
#include "ui/product.h"
#include "ui/qt_text.h"
#include "ui_doubles.h"

namespace kelvane {
namespace {

// The manual's folder is fixed at build time by KELVA_MANUAL_DIR, so these tests read the same
// files the program ships.
const QString kManualFolder = QStringLiteral(KELVA_MANUAL_DIR);

// The anchors a page defines, as the help window's renderer reads them.
std::set<QString> AnchorsOf(const QString& page) {
  QFile file(kManualFolder + QLatin1Char('/') + page);
  // A page that cannot be opened yields no anchors, so every anchor check against it fails instead
  // of the test stopping.
  if (!file.open(QIODevice::ReadOnly)) return {};
  QTextDocument document;
  document.setHtml(QString::fromUtf8(file.readAll()));
  std::set<QString> anchors;
  // Every block and every fragment in it is visited, because one block can hold several runs of
  // text, each with its own anchor names.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
      for (const QString& name : fragment.fragment().charFormat().anchorNames())
        anchors.insert(name);
    }
  }
  return anchors;
}

QString PlainText(const QString& html) {
  // Markup is stripped so that the pop-up HTML can be checked line by line as plain text.
  return QTextDocumentFragment::fromHtml(html).toPlainText();
}

}  // namespace

class HelpTest : public QObject {
  Q_OBJECT

 private slots:
  void EveryContextNumberHasATopic();
  void EveryTopicAnchorExistsInTheManual();
  void EveryLinkInTheManualResolves();
  void HelpWindowOpensAtTheTopic();
  void HelpWindowExplainsAMissingManual();
  void TheManualTakesThePalettesColours();
  void ContextHelpGoesToTheNearestNumberedControl();
  void RunDialogsGiveEachControlItsTopic();
  void AboutBoxShowsTheProductAndOpensItsLinks();
};

void HelpTest::EveryContextNumberHasATopic() {
  std::set<int> used = {kHelpContents,      kHelpMainWindow,          kHelpOptionsDisk,
                        kHelpOptionsSystem, kHelpOptionsSplitCombine, kHelpTips,
                        kHelpAbout,         kHelpConfirmSplit,        kHelpWhatsNew};
  // The range 1000 to 1034 is inclusive, so 35 numbers are added on top of the named contexts.
  for (int context = 1000; context <= 1034; ++context) used.insert(context);
  // And every number a control of our dialogs carries.
  ScriptedPresenter messages;
  ScriptedDialogs dialogs;
  FakeSounds sounds(true);
  // The services give a help callback that does nothing and no further hooks, since the dialogs
  // are built here only to collect the help numbers of their controls.
  OptionsDialogServices services{&messages, &dialogs, &sounds, [](QWidget*, int) {}, nullptr, {}};
  OptionsState state;
  TOptionsDlg options(state, services);
  TAboutBox about({});
  TConfirmDlg confirm(nullptr, state, state.working, messages);
  SourceList list;
  TScenarioDlg catalog(nullptr, list, 0);
  for (const QWidget* window : {static_cast<QWidget*>(&options), static_cast<QWidget*>(&about),
                                static_cast<QWidget*>(&confirm), static_cast<QWidget*>(&catalog)}) {
    // findChildren searches all descendants, so controls nested in groups or panels are included
    // as well. Controls whose number is 0 have none and are skipped.
    for (const QWidget* control : window->findChildren<QWidget*>()) {
      if (HelpContextOf(control) != 0) used.insert(HelpContextOf(control));
    }
  }
  for (const int context : used)
    QVERIFY2(FindHelpTopic(context) != nullptr, qPrintable(QString::number(context)));
  // 4242 is a number with no topic, so the lookup must return null rather than a default.
  QCOMPARE(FindHelpTopic(4242), nullptr);
}

void HelpTest::EveryTopicAnchorExistsInTheManual() {
  const HelpManual manual(kManualFolder);
  QVERIFY2(manual.Exists(), qPrintable(kManualFolder));
  for (const HelpTopic& topic : HelpTopics()) {
    const QString where = QString::number(topic.context) + QLatin1Char(' ') + QtString(topic.page) +
                          QLatin1Char('#') + QtString(topic.anchor);
    // where reads as "context page#anchor", so a failure names the topic it concerns.
    QVERIFY2(QFileInfo(kManualFolder + QLatin1Char('/') + QtString(topic.page)).isFile(),
             qPrintable(where));
    const QUrl url = manual.TopicUrl(topic.context);
    QCOMPARE(url.fileName(), QtString(topic.page));
    // A topic without an anchor points at the whole page, so there is no anchor, fragment or
    // pop-up text to check.
    if (topic.anchor.empty()) continue;
    // std::set::count is 0 or 1, so this checks that the anchor is present in the parsed page.
    QVERIFY2(AnchorsOf(QtString(topic.page)).count(QtString(topic.anchor)) == 1, qPrintable(where));
    QCOMPARE(url.fragment(), QtString(topic.anchor));
    // The pop-up text: the topic's heading and something under it.
    const QStringList lines = PlainText(manual.TopicHtml(topic.context)).split(QLatin1Char('\n'));
    // The first line is the heading and the second is the first text under it, and both must be
    // non-empty.
    QVERIFY2(lines.size() >= 2 && !lines[0].isEmpty() && !lines[1].isEmpty(), qPrintable(where));
  }
}

void HelpTest::EveryLinkInTheManualResolves() {
  const QStringList pages = QDir(kManualFolder).entryList({"*.html"}, QDir::Files);
  // More than five pages are required, so an empty or wrong folder cannot pass every check below
  // trivially.
  QVERIFY(pages.size() > 5);
  std::map<QString, std::set<QString>> anchors;
  for (const QString& page : pages) anchors[page] = AnchorsOf(page);
  std::set<QString> linked;
  // The pattern captures the double-quoted value of every href and src attribute, which covers
  // links and images alike.
  const QRegularExpression reference(QStringLiteral("(?:href|src)=\"([^\"]*)\""));
  for (const QString& page : pages) {
    QFile file(kManualFolder + QLatin1Char('/') + page);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    for (auto match = reference.globalMatch(text); match.hasNext();) {
      const QString link = match.next().captured(1);
      const QString where = page + QStringLiteral(": ") + link;
      // Everything the manual links to is in the manual: no addresses that could go stale.
      QVERIFY2(!link.contains(QLatin1Char(':')) && !link.startsWith(QLatin1Char('/')),
               qPrintable(where));
      // Worked example: "options.html#size-texts" splits into target "options.html" and anchor
      // "size-texts". "#top" has an empty target, which means the page itself, and "tips.html" has
      // no anchor.
      const qsizetype hash = link.indexOf(QLatin1Char('#'));
      const QString target = hash < 0 ? link : link.left(hash);
      const QString anchor = hash < 0 ? QString() : link.mid(hash + 1);
      const QString targetPage = target.isEmpty() ? page : target;
      QVERIFY2(QFileInfo(kManualFolder + QLatin1Char('/') + targetPage).isFile(),
               qPrintable(where));
      if (!anchor.isEmpty()) QVERIFY2(anchors[targetPage].count(anchor) == 1, qPrintable(where));
      // Only links from the contents page count towards reaching pages, so a page linked only from
      // another non-contents page still fails.
      if (page == QLatin1String("index.html")) linked.insert(targetPage);
    }
  }
  // The contents lead to every page.
  for (const QString& page : pages) {
    // Each page other than the contents must be linked directly from index.html.
    if (page != QLatin1String("index.html")) QVERIFY2(linked.count(page) == 1, qPrintable(page));
  }
}

void HelpTest::HelpWindowOpensAtTheTopic() {
  const HelpManual manual(kManualFolder);
  QWidget owner;
  // ShowHelpTopic returns the window it showed, which the following checks reuse.
  THelpWindow* help = ShowHelpTopic(&owner, kHelpVolumeSizes, manual);
  QVERIFY(help != nullptr);
  QVERIFY(help->isVisible());
  QCOMPARE(help->Browser()->source(), manual.TopicUrl(kHelpVolumeSizes));
  // The text check proves the page was rendered, not just that its URL was set.
  QVERIFY(help->Browser()->toPlainText().contains(QStringLiteral("Max. volume size")));

  // One help window per owner window: the next topic opens in it.
  QCOMPARE(ShowHelpTopic(&owner, kHelpMainWindow, manual), help);
  QCOMPARE(help->Browser()->source(), manual.TopicUrl(kHelpMainWindow));
  // A number the manual does not know shows the contents.
  ShowHelpTopic(&owner, 4242, manual);
  QCOMPARE(help->Browser()->source(), manual.TopicUrl(kHelpContents));

  // Following a link and going back.
  help->Browser()->setSource(manual.TopicUrl(kHelpTips));
  auto* back = help->findChild<QPushButton*>(QStringLiteral("HelpBack"));
  QVERIFY(back->isEnabled());
  QTest::mouseClick(back, Qt::LeftButton);
  QCOMPARE(help->Browser()->source(), manual.TopicUrl(kHelpContents));
  // Every button, including the navigation ones, needs an accessible name for screen readers.
  for (const QAbstractButton* button : help->findChildren<QAbstractButton*>())
    QVERIFY(!button->accessibleName().isEmpty());
}

void HelpTest::HelpWindowExplainsAMissingManual() {
  const HelpManual missing(QStringLiteral("/nonexistent/help"));
  QWidget owner;
  THelpWindow* help = ShowHelpTopic(&owner, kHelpMainWindow, missing);
  // With no manual, the window's text names the folder it looked in, so the user can see where the
  // files were expected.
  QVERIFY(help->Browser()->toPlainText().contains(QStringLiteral("/nonexistent/help")));
  // Without a manual, a topic's pop-up HTML is an empty string.
  QCOMPARE(missing.TopicHtml(kHelpGapSize), QString());
}

void HelpTest::TheManualTakesThePalettesColours() {
  // Each role gets a distinct colour, so finding a colour in the sheet proves it was taken from
  // that role.
  QPalette dark;
  dark.setColor(QPalette::Base, QColor("#202020"));
  dark.setColor(QPalette::Text, QColor("#eeeeee"));
  dark.setColor(QPalette::Link, QColor("#8ab4f8"));
  dark.setColor(QPalette::AlternateBase, QColor("#303030"));
  dark.setColor(QPalette::ToolTipBase, QColor("#404000"));
  dark.setColor(QPalette::ToolTipText, QColor("#ffffcc"));
  const QString sheet = ManualStyleSheet(dark);
  for (const char* color : {"#8ab4f8", "#eeeeee", "#303030", "#404000", "#ffffcc"}) {
    QVERIFY2(sheet.contains(QLatin1String(color)), color);
  }
  // None of the printed style's pale backgrounds is left.
  for (const char* pale : {"#e6ecf5", "#f2f4f8", "#fff8dc"}) QVERIFY(!sheet.contains(pale));
  const HelpManual manual(kManualFolder);
  THelpWindow window(manual, nullptr);
  // Setting the palette on the window reaches its browser child through Qt's palette propagation,
  // which is why the expected sheet is built from the browser's own palette.
  window.setPalette(dark);
  QCOMPARE(window.Browser()
               ->loadResource(QTextDocument::StyleSheetResource, QUrl(QStringLiteral("manual.css")))
               .toString(),
           ManualStyleSheet(window.Browser()->palette()));
}

void HelpTest::ContextHelpGoesToTheNearestNumberedControl() {
  QDialog window;
  // The group carries kHelpGapEnable and the edit carries kHelpGapSize. The label, the inner
  // widget and the deep button carry no number, and the outside button is not inside the group.
  auto* group = new QGroupBox(QStringLiteral("Gap area"), &window);
  SetHelpContext(group, kHelpGapEnable);
  auto* edit = new QLineEdit(group);
  SetHelpContext(edit, kHelpGapSize);
  auto* label = new QLabel(QStringLiteral("bytes"), group);
  auto* inner = new QWidget(group);
  auto* deep = new QPushButton(QStringLiteral("Deep"), inner);
  auto* outside = new QPushButton(QStringLiteral("Outside"), &window);
  auto* groupLayout = new QVBoxLayout(group);
  groupLayout->addWidget(edit);
  groupLayout->addWidget(label);
  groupLayout->addWidget(inner);
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(group);
  layout->addWidget(outside);
  // The window is shown so that the layouts give the widgets their geometry before global
  // positions are compared.
  window.show();

  struct Shown {
    QPoint at;
    int context;
  };
  std::vector<Shown> shown;
  const HelpManual manual(kManualFolder);
  // The callback records where the pop-up would appear and the number of the widget that holds the
  // topic. The HTML argument is ignored here.
  ContextHelp help(&window, manual, [&](const QPoint& at, const QString&, QWidget* holder) {
    shown.push_back({at, HelpContextOf(holder)});
  });
  QCOMPARE(help.ShowFor(edit), kHelpGapSize);
  // The label has no number, so its topic comes from the group that encloses it. The deep button
  // reaches the same group through the inner widget.
  QCOMPARE(help.ShowFor(label), kHelpGapEnable);
  QCOMPARE(help.ShowFor(deep), kHelpGapEnable);
  QCOMPARE(help.ShowFor(outside), 0);  // nothing encloses it that has a topic
  // Three entries: the button outside the group produced no pop-up, so the callback was called
  // only for the three widgets that found a topic.
  QCOMPARE(shown.size(), std::size_t{3});
  QCOMPARE(shown[0].at, edit->mapToGlobal(QPoint(0, 0)));
  // The pop-up is placed at the top-left corner of the widget that holds the number, so the
  // label's pop-up appears at the group's corner, not the label's.
  QCOMPARE(shown[1].at, group->mapToGlobal(QPoint(0, 0)));
  QCOMPARE(shown[2].context, kHelpGapEnable);

  // A link in the pop-up opens the help window at the page it names.
  QCOMPARE(help.ShowFor(edit), kHelpGapSize);
  // The link carries only a fragment, and it is expected to open on the page of the topic just
  // shown, here options.html.
  QWhatsThisClickedEvent link(QStringLiteral("#size-texts"));
  QApplication::sendEvent(edit, &link);
  // The help window is created as a child of the dialog, so findChild finds it without a reference
  // being returned.
  auto* helpWindow = window.findChild<THelpWindow*>();
  QVERIFY(helpWindow != nullptr);
  QCOMPARE(helpWindow->Browser()->source().fileName(), QStringLiteral("options.html"));
  QCOMPARE(helpWindow->Browser()->source().fragment(), QStringLiteral("size-texts"));
}

// F1 in the split confirmation and the catalog dialog: each control shows its own topic, and a
// label or panel text hands over to the control it belongs to.
void HelpTest::RunDialogsGiveEachControlItsTopic() {
  ScriptedPresenter messages;
  const OptionsState state;
  TConfirmDlg confirm(nullptr, state, state.working, messages);
  SourceList list;
  TScenarioDlg catalog(nullptr, list, 0);
  // Both run dialogs must expose their help object, which is what serves F1 for their controls.
  QVERIFY(confirm.Help() != nullptr);
  QVERIFY(catalog.Help() != nullptr);
  const struct {
    QWidget* dialog;
    const char* control;
    int context;
  } cases[] = {
      {&confirm, "SolidSplit", kHelpSolidSplit},
      {&confirm, "SeparateSplit", kHelpSeparateSplit},
      {&confirm, "BinarySplit", kHelpBinarySplit},
      {&confirm, "SFX", kHelpSelfJoining},
      {&confirm, "MoveFile", kHelpMoveFiles},
      {&confirm, "FormatDisks", kHelpFormatDisks},
      {&confirm, "FlushBuf", kHelpFlushBuffers},
      {&confirm, "VerifyWrites", kHelpVerifyWrites},
      {&confirm, "UUEncode", kHelpUuencode},
      {&confirm, "UUEFirst", kHelpUuencodeOriginal},
      {&confirm, "UUEAfter", kHelpUuencodeVolumes},
      {&confirm, "HelpBtn", kHelpConfirmSplit},
      {&catalog, "ItemsList", kHelpCatalogItems},
      {&catalog, "AllItemsButton", kHelpCatalogAll},
      {&catalog, "NoItemsButton", kHelpCatalogNothing},
  };
  for (const auto& c : cases) {
    auto* control = c.dialog->findChild<QWidget*>(QLatin1String(c.control));
    QVERIFY2(control != nullptr, c.control);
    // HelpContextHolder gives the widget whose number applies. For these named controls, that
    // widget must carry the control's own topic.
    QCOMPARE(HelpContextOf(HelpContextHolder(control)), c.context);
  }
  // The information panel's value labels have no number of their own: the panel's topic.
  auto* panel = catalog.findChild<QWidget*>(QStringLiteral("StatPanel"));
  QVERIFY(panel != nullptr);
  // All labels under the panel, however deeply nested, must resolve to the panel's topic.
  for (QLabel* label : panel->findChildren<QLabel*>()) {
    QCOMPARE(HelpContextOf(HelpContextHolder(label)), kHelpCatalogInformation);
  }
}

void HelpTest::AboutBoxShowsTheProductAndOpensItsLinks() {
  std::vector<QUrl> opened;
  std::vector<int> topics;
  // The box gets two recording callbacks: one for opening URLs and one for help requests, so
  // nothing is launched outside the test.
  TAboutBox box({[&](const QUrl& url) { opened.push_back(url); },
                 [&](QWidget*, int context) { topics.push_back(context); }});
  QCOMPARE(box.windowTitle(), QStringLiteral("About Tavik Kelvane..."));
  auto* product = box.findChild<QLabel*>(QStringLiteral("ProductName"));
  QCOMPARE(product->text(), QStringLiteral("Tavik Kelvane 2.03"));
  QVERIFY(product->font().bold());
  QVERIFY(box.findChild<QLabel*>(QStringLiteral("MailCaption"))->font().bold());
  QVERIFY(box.findChild<QLabel*>(QStringLiteral("WebCaption"))->font().bold());
  QVERIFY(!box.findChild<QLabel*>(QStringLiteral("ProgramIcon"))->pixmap().isNull());
  // A pointing-hand cursor marks the mail text as clickable.
  QCOMPARE(box.MailLink()->cursor().shape(), Qt::PointingHandCursor);

  // Each link opens what it shows.
  const QRegularExpression href(QStringLiteral("href=\"([^\"]*)\""));
  for (QLabel* link : {box.MailLink(), box.WebLink()}) {
    // The target is read from the label's own rich text, and emitting linkActivated stands in for
    // a click, which would need the link's position on screen.
    const QString target = href.match(link->text()).captured(1);
    QVERIFY(!target.isEmpty());
    emit link->linkActivated(target);
  }
  QCOMPARE(opened.size(), std::size_t{2});
  QCOMPARE(opened[0].scheme(), QStringLiteral("mailto"));
  // The mail link opens as a mailto URL whose path is exactly the support address.
  QCOMPARE(opened[0].path(), QtString(kSupportEmail));
  QCOMPARE(opened[1], QUrl(QtString(kWebAddress)));
  QCOMPARE(box.MailLink()->accessibleName(), QtString(kSupportEmail));

  QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("HelpButton")), Qt::LeftButton);
  // The Help button must request the About topic once and nothing else.
  QCOMPARE(topics, std::vector<int>{kHelpAbout});
  // The box is shown so that the OK click visibly closes it and the isVisible check means
  // something.
  box.show();
  QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("OKButton")), Qt::LeftButton);
  QCOMPARE(box.result(), int{QDialog::Accepted});
  QVERIFY(!box.isVisible());
}

}  // namespace kelvane

QTEST_MAIN(kelvane::HelpTest)
#include "help_test.moc"
