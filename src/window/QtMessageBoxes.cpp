/*
 * Shows the message boxes with QMessageBox. Each box is plain text, modal for the whole
 * application, and run with exec() until it is dismissed. Warning and Error share ShowBox and
 * differ only in the icon. Question builds its own box so that No is the default, escape and
 * focused button.
 */
#include "window/QtMessageBoxes.h"

#include <QAbstractButton>
#include <QMessageBox>

namespace qv::window {

namespace {

// The texts break their lines with CR LF, as the instrument's own texts do.
QString BoxText(const std::string& text) {
  QString body = QString::fromStdString(text);
  // Only CR LF pairs are folded; a lone CR is passed on as it is.
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return body;
}

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const std::string& title,
             const std::string& text) {
  QMessageBox box(icon, QString::fromStdString(title), BoxText(text), QMessageBox::Ok, owner);
  // Plain text keeps characters of the instrument's texts from being read as rich-text markup.
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

void QtMessageBoxes::Warning(const std::string& title, const std::string& text) {
  // owner_ is a QPointer, so once the owner is destroyed it reads null and the box stands alone.
  ShowBox(owner_, QMessageBox::Warning, title, text);
}

void QtMessageBoxes::Error(const std::string& title, const std::string& text) {
  ShowBox(owner_, QMessageBox::Critical, title, text);
}

bool QtMessageBoxes::Question(const std::string& title, const std::string& text) {
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), BoxText(text),
                  QMessageBox::Yes | QMessageBox::No, owner_);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.setDefaultButton(QMessageBox::No);
  // Escape, and closing the box from its title bar, both answer No.
  box.setEscapeButton(QMessageBox::No);
  // The default button takes Return; the focus decides Space.
  box.button(QMessageBox::No)->setFocus();
  // Any result other than Yes, such as the box closing without a choice, counts as No.
  return box.exec() == QMessageBox::Yes;
}

}  // namespace qv::window
