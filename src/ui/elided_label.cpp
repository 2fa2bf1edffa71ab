#include "ui/elided_label.h"

#include <QFontMetrics>
#include <QResizeEvent>

namespace kelvane {

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  // The layout gives it what room there is; the text adapts, the window does not.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::SetFullText(const QString& text) {
  full_ = text;
  setToolTip(text);
  setAccessibleName(text);
  Elide();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  Elide();
}

void ElidedLabel::Elide() {
  const int room = contentsRect().width();
  setText(room <= 0 ? full_ : fontMetrics().elidedText(full_, Qt::ElideMiddle, room));
}

}  // namespace kelvane
