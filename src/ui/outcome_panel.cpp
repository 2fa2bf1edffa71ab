/*
 * Shows the last run's outcome in a framed panel: an icon chosen by the outcome's kind, its
 * summary line in bold, further lines with the weighty ones first, and buttons to open the run's
 * folder or dismiss the panel. Show stores the folder that the Open folder button later hands to
 * the callback given at construction, and shows or hides the details and that button depending on
 * what the outcome holds. Dismiss hides the panel and emits Dismissed.
 */
#include "ui/outcome_panel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <vector>

#include "ui/controls.h"
#include "ui/qt_text.h"

namespace kelvane {
namespace {

// Kinds other than the three named ones, kFailed included, fall through to the critical icon.
QStyle::StandardPixmap IconOf(RunOutcome::Kind kind) {
  switch (kind) {
    case RunOutcome::Kind::kDone:
      return QStyle::SP_MessageBoxInformation;
    case RunOutcome::Kind::kDamaged:
    case RunOutcome::Kind::kCancelled:
      return QStyle::SP_MessageBoxWarning;
    case RunOutcome::Kind::kFailed:
      break;
  }
  return QStyle::SP_MessageBoxCritical;
}

QLabel* TextLabel(const char* name, const QString& description, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  label->setAccessibleDescription(description);
  // An Ignored width lets long file names wrap to the panel's width instead of widening it.
  label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return label;
}

}  // namespace

OutcomePanel::OutcomePanel(std::function<void(const std::string&)> openFolder, QWidget* parent)
    : QFrame(parent), open_(std::move(openFolder)) {
  setObjectName(QStringLiteral("OutcomePanel"));
  setAccessibleName(QStringLiteral("Outcome"));
  setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  icon_ = new QLabel(this);
  icon_->setObjectName(QStringLiteral("OutcomeIcon"));
  headline_ = TextLabel("OutcomeHeadline", QStringLiteral("Outcome"), this);
  QFont bold = headline_->font();
  bold.setBold(true);
  headline_->setFont(bold);
  details_ = TextLabel("OutcomeDetails", QStringLiteral("Outcome details"), this);
  openFolder_ = NamedButton(QStringLiteral("&Open folder"), "OpenFolder", this);
  dismiss_ = NamedButton(QStringLiteral("Dismiss"), "DismissOutcome", this);
  dismiss_->setToolTip(QStringLiteral("Hide this account of the last run"));

  auto* text = new QVBoxLayout;
  text->addWidget(headline_);
  text->addWidget(details_);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(openFolder_);
  buttons->addWidget(dismiss_);
  buttons->addStretch(1);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(icon_, 0, Qt::AlignTop);
  layout->addLayout(text, 1);
  layout->addLayout(buttons);

  connect(openFolder_, &QPushButton::clicked, this, [this] {
    // Does nothing without a callback, or when the last outcome named no folder.
    if (open_ && !folder_.empty()) open_(folder_);
  });
  connect(dismiss_, &QPushButton::clicked, this, [this] {
    hide();
    emit Dismissed();
  });
}

QString OutcomePanel::DetailsText(const RunOutcome& outcome) {
  std::vector<const OutcomeLine*> shown;
  // Two passes keep each line's own order within its group: first every line whose weight is not
  // kFact, then the facts; the summary's index is skipped in both.
  for (const bool weighty : {true, false}) {
    for (std::size_t i = 0; i < outcome.lines.size(); ++i) {
      const OutcomeLine& line = outcome.lines[i];
      if (i != outcome.summary && (line.weight != OutcomeLine::Weight::kFact) == weighty) {
        shown.push_back(&line);
      }
    }
  }
  QStringList text;
  // With more than kShownLines lines, one slot goes to the count of the rest: 10 lines show 7 and
  // "… and 3 more", while exactly 8 show all 8.
  const std::size_t limit = shown.size() > kShownLines ? kShownLines - 1 : shown.size();
  for (std::size_t i = 0; i < limit; ++i) text << QtString(shown[i]->text);
  if (limit < shown.size()) {
    text << QStringLiteral("… and %1 more").arg(shown.size() - limit);
  }
  return text.join(QLatin1Char('\n'));
}

void OutcomePanel::Show(const RunOutcome& outcome) {
  folder_ = outcome.folder;
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  icon_->setPixmap(style()->standardIcon(IconOf(outcome.kind), nullptr, this).pixmap(size, size));
  // The summary is asked for only when there are lines.
  headline_->setText(outcome.lines.empty() ? QString() : QtString(outcome.Summary().text));
  headline_->setAccessibleName(headline_->text());
  const QString details = DetailsText(outcome);
  details_->setText(details);
  details_->setAccessibleName(details);
  details_->setVisible(!details.isEmpty());
  openFolder_->setVisible(!folder_.empty());
  openFolder_->setToolTip(QtString(folder_));
  show();
}

}  // namespace kelvane
