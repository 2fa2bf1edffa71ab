#include "ui/help_window.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeySequence>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWhatsThis>
#include <QWhatsThisClickedEvent>

#include "ui/app_window.h"
#include "ui/controls.h"
#include "ui/qt_dialogs.h"

namespace kelvane {
namespace {

// The manual's style sheet with the palette's colours, so that a dark theme shows light text on
// dark tables and notes rather than on the pale ones the printed style gives them.
class ManualBrowser final : public QTextBrowser {
 public:
  using QTextBrowser::QTextBrowser;

  QVariant loadResource(int type, const QUrl& name) override {
    if (type == QTextDocument::StyleSheetResource && name.fileName() == "manual.css") {
      return ManualStyleSheet(palette());
    }
    return QTextBrowser::loadResource(type, name);
  }
};

}  // namespace

QString ManualStyleSheet(const QPalette& palette) {
  const auto color = [&palette](QPalette::ColorRole role) { return palette.color(role).name(); };
  return QStringLiteral(
             "body { font-family: sans-serif; }\n"
             "h1 { color: %1; font-size: x-large; margin-bottom: 6px; }\n"
             "h2 { color: %1; font-size: large; margin-top: 18px; }\n"
             "h3 { color: %2; font-size: medium; margin-top: 14px; }\n"
             "p.nav { font-size: small; }\n"
             "table.grid { border-collapse: collapse; }\n"
             "table.grid td, table.grid th { border: 1px solid %3; padding: 3px 6px; }\n"
             "table.grid th { background-color: %4; color: %2; text-align: left; }\n"
             "tt, code, pre { font-family: monospace; }\n"
             "pre { background-color: %4; color: %2; padding: 4px; }\n"
             ".note { background-color: %5; color: %6; padding: 4px; }\n")
      .arg(color(QPalette::Link), color(QPalette::Text), color(QPalette::Mid),
           color(QPalette::AlternateBase), color(QPalette::ToolTipBase),
           color(QPalette::ToolTipText));
}

THelpWindow::THelpWindow(const HelpManual& manual, QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint),
      manual_(manual),
      browser_(new ManualBrowser(this)) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("Tavik Kelvane Help"));
  setAccessibleName(windowTitle());

  auto* contents = NamedButton(QStringLiteral("&Contents"), "HelpContents", this);
  back_ = NamedButton(QStringLiteral("&Back"), "HelpBack", this);
  forward_ = NamedButton(QStringLiteral("&Forward"), "HelpForward", this);
  auto* close = NamedButton(QStringLiteral("Close"), "HelpClose", this);
  back_->setEnabled(false);
  forward_->setEnabled(false);

  browser_->setObjectName(QStringLiteral("HelpText"));
  browser_->setAccessibleName(QStringLiteral("Help topic"));
  // Links to other pages of the manual open here; mail and web addresses go to the desktop.
  browser_->setOpenExternalLinks(true);
  browser_->setSearchPaths({manual_.Folder()});

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(contents);
  buttons->addWidget(back_);
  buttons->addWidget(forward_);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(buttons);
  layout->addWidget(browser_);

  connect(contents, &QPushButton::clicked, this, [this] { ShowTopic(kHelpContents); });
  connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
  connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
  connect(close, &QPushButton::clicked, this, &QDialog::close);
  connect(browser_, &QTextBrowser::backwardAvailable, back_, &QPushButton::setEnabled);
  connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QPushButton::setEnabled);
  // A comfortable page, but never taller or wider than the screen (at a scale factor of 2 a
  // 1080-line screen has 540 lines to offer).
  QSize size(700, 560);
  if (const QScreen* screen =
          owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen()) {
    size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
  }
  resize(size);
}

void THelpWindow::ShowTopic(int context) {
  QUrl topic = manual_.TopicUrl(context);
  if (!topic.isValid()) topic = manual_.TopicUrl(kHelpContents);
  ShowUrl(topic);
}

void THelpWindow::ShowUrl(const QUrl& url) {
  if (!manual_.Exists()) {
    browser_->setHtml(QStringLiteral("<h2>The manual is missing</h2><p>Kelvane looks for its "
                                     "manual in the folder <tt>%1</tt>, beside the program. "
                                     "Reinstalling Kelvane puts it back.</p>")
                          .arg(manual_.Folder().toHtmlEscaped()));
    return;
  }
  browser_->setSource(url);
}

namespace {

// The help window of `owner`'s window, made on first use. Without an owner (the program's entry
// gives the main window to every help request, so only a dialog shown on its own comes here) the
// window is made anew and freed when it closes.
THelpWindow* HelpWindowFor(QWidget* owner, const HelpManual& manual) {
  QWidget* window = owner != nullptr ? owner->window() : nullptr;
  THelpWindow* help = window != nullptr
                          ? window->findChild<THelpWindow*>(QString(), Qt::FindDirectChildrenOnly)
                          : nullptr;
  if (help == nullptr) {
    help = new THelpWindow(manual, window);
    if (window == nullptr) help->setAttribute(Qt::WA_DeleteOnClose);  // nothing else frees it
  }
  return help;
}

void BringToFront(THelpWindow* help) {
  help->show();
  help->raise();
  help->activateWindow();
}

}  // namespace

THelpWindow* ShowHelpTopic(QWidget* owner, int context, const HelpManual& manual) {
  THelpWindow* help = HelpWindowFor(owner, manual);
  help->ShowTopic(context);
  BringToFront(help);
  return help;
}

THelpWindow* ShowHelpUrl(QWidget* owner, const QUrl& url, const HelpManual& manual) {
  THelpWindow* help = HelpWindowFor(owner, manual);
  help->ShowUrl(url);
  BringToFront(help);
  return help;
}

ContextHelp::ContextHelp(QWidget* window, const HelpManual& manual, PopupSink sink)
    : QObject(window), window_(window), manual_(manual), sink_(std::move(sink)) {
  if (!sink_) {
    sink_ = [](const QPoint& at, const QString& html, QWidget* holder) {
      QWhatsThis::showText(at, html, holder);
    };
  }
  window_->installEventFilter(this);
  auto* f1 = new QShortcut(QKeySequence(Qt::Key_F1), window_);
  connect(f1, &QShortcut::activated, this, [this] {
    QWidget* focus = QApplication::focusWidget();
    ShowFor(focus != nullptr && focus->window() == window_ ? focus : window_);
  });
  auto* whatsThis = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F1), window_);
  connect(whatsThis, &QShortcut::activated, this, [] { QWhatsThis::enterWhatsThisMode(); });
}

int ContextHelp::ShowFor(QWidget* control) {
  QWidget* holder = HelpContextHolder(control);
  if (holder == nullptr) return 0;
  const int context = HelpContextOf(holder);
  QString html = manual_.TopicHtml(context);
  if (html.isEmpty()) {
    html = QStringLiteral(
               "<p>The help for this item is missing from the manual in <tt>%1</tt>."
               "</p>")
               .arg(manual_.Folder().toHtmlEscaped());
  }
  shown_ = context;
  holder->installEventFilter(this);  // for the pop-up's links
  sink_(holder->mapToGlobal(QPoint(0, 0)), html, holder);
  return context;
}

// What's This clicks reach the window when the control clicked has no text of its own (none has:
// the topics live in the manual); the control is found again from the position.
bool ContextHelp::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WhatsThisClicked) {
    // A link in a pop-up: the page it names, relative to the topic shown.
    const QUrl target = manual_.TopicUrl(shown_).resolved(
        QUrl(static_cast<QWhatsThisClickedEvent*>(event)->href()));
    if (target.isLocalFile()) ShowHelpUrl(window_, target, manual_);
    return true;
  }
  if (watched != window_) return false;
  if (event->type() != QEvent::WhatsThis && event->type() != QEvent::QueryWhatsThis) return false;
  const auto* help = static_cast<QHelpEvent*>(event);
  QWidget* control = window_->childAt(help->pos());
  if (control == nullptr) control = window_;
  if (event->type() == QEvent::QueryWhatsThis) {
    event->setAccepted(HelpContextHolder(control) != nullptr);
    return true;
  }
  event->setAccepted(ShowFor(control) != 0);
  return true;
}

}  // namespace kelvane
