/*
 * Builds and shows a modal about dialog with the program's icon, name and version, and its mail
 * and web addresses as links. Helpers make bold caption labels, rich-text link labels and a
 * painted icon for when the application has none. TAboutBox sends link clicks and the Help button
 * through the optional callbacks in AboutBoxServices. When a callback is empty it falls back to
 * QDesktopServices or ShowHelpTopic. ShowAboutBox returns only after the box is closed, and the
 * box centres itself the first time it is shown.
 */
#include "ui/about_box.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "ui/controls.h"
#include "ui/help_window.h"
#include "ui/product.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_text.h"

namespace kelvane {
namespace {

// The caption also becomes the accessible name. Copying the label's own font means only the weight
// changes.
QLabel* BoldLabel(const QString& caption, const char* name, QWidget* parent) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QLatin1String(name));
  label->setAccessibleName(caption);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

// A link in blue, underlined, with the hand cursor; activating it goes through `open`.
QLabel* LinkLabel(const QUrl& url, const QString& shown, const QString& caption, const char* name,
                  QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  // The URL and the shown text are both HTML-escaped before they go into the anchor, so a
  // character such as & or < in an address cannot break the markup.
  label->setText(QStringLiteral("<a href=\"%1\" style=\"color:#0000ff; text-decoration:underline\">"
                                "%2</a>")
                     .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), shown.toHtmlEscaped()));
  label->setTextFormat(Qt::RichText);
  label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // With external opening off, a click only emits linkActivated, so every link goes through Open
  // and its service.
  label->setOpenExternalLinks(false);
  label->setCursor(Qt::PointingHandCursor);
  label->setToolTip(url.toString());
  label->setAccessibleName(shown);
  label->setAccessibleDescription(caption);
  return label;
}

// Three slices of one page, drawn apart: what the program does, at a glance.
QPixmap DrawnIcon(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The drawing uses a 32-unit grid scaled to the pixmap. For example, size 64 gives unit 2, so
  // the first slice is a 40 by 15 rectangle at (8, 6).
  const qreal unit = size / 32.0;
  const QColor colours[] = {QColor(0x2a, 0x6f, 0xdb), QColor(0x1f, 0x5c, 0xc0),
                            QColor(0x17, 0x4a, 0x9e)};
  for (int slice = 0; slice < 3; ++slice) {
    // Each slice moves 2 units right and 9.5 units down. The last one spans x 8 to 28 and y 22 to
    // 29.5, which stays inside the 32-unit square.
    const QRectF rect(unit * (4 + slice * 2), unit * (3 + slice * 9.5), unit * 20, unit * 7.5);
    QLinearGradient fill(rect.topLeft(), rect.bottomRight());
    fill.setColorAt(0, colours[slice].lighter(130));
    fill.setColorAt(1, colours[slice]);
    painter.setPen(QPen(colours[slice].darker(140), unit * 0.6));
    painter.setBrush(fill);
    painter.drawRoundedRect(rect, unit * 1.5, unit * 1.5);
    painter.setPen(QPen(QColor(255, 255, 255, 200), unit * 0.8));
    for (int line = 0; line < 2; ++line) {
      // Two white lines per slice, 2.5 and 5 units below its top and inset 3 units from each side.
      const qreal y = rect.top() + unit * (2.5 + line * 2.5);
      painter.drawLine(QPointF(rect.left() + unit * 3, y), QPointF(rect.right() - unit * 3, y));
    }
  }
  return pixmap;
}

}  // namespace

QIcon ProgramIcon() {
  const QIcon application = QApplication::windowIcon();
  // A window icon is used only if it is non-null and reports at least one size. Otherwise the
  // drawn icon is built with pixmaps at 16, 32, 48 and 64.
  if (!application.isNull() && !application.availableSizes().isEmpty()) return application;
  QIcon drawn;
  for (const int size : {16, 32, 48, 64}) drawn.addPixmap(DrawnIcon(size));
  return drawn;
}

TAboutBox::TAboutBox(AboutBoxServices services, QWidget* owner)
    : QDialog(owner), services_(std::move(services)) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QStringLiteral("About Tavik Kelvane..."));
  setAccessibleName(windowTitle());
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("AboutPanel"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  panel->setLineWidth(1);

  auto* icon = new QLabel(panel);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  icon->setPixmap(ProgramIcon().pixmap(48, 48));
  icon->setAccessibleName(QStringLiteral("Program icon"));
  QLabel* product = BoldLabel(QtString(kProductName) + QLatin1Char(' ') + QtString(kProductVersion),
                              "ProductName", panel);

  // The address is set as the path of a mailto URL rather than parsed from a "mailto:" string.
  QUrl mail;
  mail.setScheme(QStringLiteral("mailto"));
  mail.setPath(QtString(kSupportEmail));
  const QUrl web(QtString(kWebAddress));
  QLabel* mailCaption = BoldLabel(QStringLiteral("Contact e-mail:"), "MailCaption", panel);
  QLabel* webCaption = BoldLabel(QStringLiteral("Company website:"), "WebCaption", panel);
  // Each caption's text becomes its link's accessible description, so screen readers pair the link
  // with its caption.
  mail_ = LinkLabel(mail, QtString(kSupportEmail), mailCaption->text(), "MailLink", panel);
  web_ = LinkLabel(web, QtString(kWebAddress), webCaption->text(), "WebLink", panel);
  connect(mail_, &QLabel::linkActivated, this, [this](const QString& link) { Open(QUrl(link)); });
  connect(web_, &QLabel::linkActivated, this, [this](const QString& link) { Open(QUrl(link)); });

  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(14, 14, 18, 14);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(8);
  // The icon spans the three rows of column 0, and the product name spans columns 1 and 2. Column
  // 2 stretches, so extra width goes to the links.
  grid->addWidget(icon, 0, 0, 3, 1, Qt::AlignTop);
  grid->addWidget(product, 0, 1, 1, 2);
  grid->addWidget(mailCaption, 1, 1);
  grid->addWidget(mail_, 1, 2);
  grid->addWidget(webCaption, 2, 1);
  grid->addWidget(web_, 2, 2);
  grid->setColumnStretch(2, 1);

  auto* ok = new QPushButton(QStringLiteral("OK"), this);
  ok->setObjectName(QStringLiteral("OKButton"));
  ok->setAccessibleName(QStringLiteral("OK"));
  ok->setDefault(true);
  auto* help = new QPushButton(QStringLiteral("&Help"), this);
  help->setObjectName(QStringLiteral("HelpButton"));
  help->setAccessibleName(AccessibleCaption(help->text()));
  // Help is kept from becoming the default, so Enter always presses OK.
  help->setAutoDefault(false);
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);
  connect(help, &QPushButton::clicked, this, [this] {
    if (services_.showHelp) {
      services_.showHelp(this, kHelpAbout);
    } else {
      ShowHelpTopic(this, kHelpAbout);
    }
  });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(help);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel);
  layout->addLayout(buttons);
  // The dialog takes its layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Centring happens on the first show only, so a later show keeps wherever the user moved the
  // box.
  if (!centred_) {
    centred_ = true;
    CenterWindow(this);
  }
}

void TAboutBox::Open(const QUrl& url) {
  if (services_.openUrl) {
    services_.openUrl(url);
  } else {
    QDesktopServices::openUrl(url);
  }
}

void ShowAboutBox(QWidget* owner, const AboutBoxServices& services) {
  // The box lives on the stack: exec runs a local event loop until OK or close, and the box is
  // destroyed on return.
  TAboutBox box(services, owner);
  box.exec();
}

}  // namespace kelvane
