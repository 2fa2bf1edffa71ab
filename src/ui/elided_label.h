#pragma once
// A value that may be longer than its place (a path, a file name): shown whole when it fits, else
// with its middle elided ("/home/me/…/report.pdf"); the whole text is the tooltip and what
// screen readers read. Plain text, never markup.

#include <QLabel>

namespace kelvane {

class ElidedLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  void SetFullText(const QString& text);
  const QString& FullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Elide();

  QString full_;
};

}  // namespace kelvane
