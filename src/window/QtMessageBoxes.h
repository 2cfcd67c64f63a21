// MessageBoxes over QMessageBox, modal for the whole application.
#pragma once

#include <QPointer>
#include <QWidget>

#include "window/MessageBoxes.h"

namespace qv::window {

class QtMessageBoxes final : public MessageBoxes {
 public:
  // The boxes belong to owner (centred on it); without one they stand alone.
  void SetOwner(QWidget* owner) { owner_ = owner; }

  void Warning(const std::string& title, const std::string& text) override;
  void Error(const std::string& title, const std::string& text) override;
  bool Question(const std::string& title, const std::string& text) override;

 private:
  QPointer<QWidget> owner_;
};

}  // namespace qv::window
