#pragma once
// The parity choice of the split confirmation and of the options: a check box, the count ("2"
// or "10%" of the volumes) and, where the split is known, what the parity adds.

#include <QWidget>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;

namespace kelvane {

class ParityChoice final : public QWidget {
  Q_OBJECT

 public:
  // `caption`: the check box's, with its access key.
  ParityChoice(const QString& caption, QWidget* parent);

  // "N" or "P%"; empty: off (the field keeps the count last shown, 10% at first).
  void SetChoice(const std::string& parity);
  // What the user chose: empty when off, or when the choice is not available.
  std::string Choice() const;
  // Whether the count is one (a check box that is off has nothing to check).
  bool Valid() const;
  QCheckBox* Box() const { return box_; }
  QLineEdit* CountField() const { return count_; }

  // Off and greyed, with `reason` as its tooltip, where the split cannot have parity; empty
  // reason: available.
  void SetUnavailable(const QString& reason);
  // The line that says what the parity adds; hidden while empty.
  void SetCost(const QString& text);

 signals:
  void changed();

 private:
  void UpdateEnabling();

  QCheckBox* box_;
  QLineEdit* count_;
  QLabel* unit_;
  QLabel* cost_;
};

}  // namespace kelvane
