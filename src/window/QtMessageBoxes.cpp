#include "window/QtMessageBoxes.h"

#include <QMessageBox>

namespace qv::app {

namespace {

void ShowBox(QWidget* owner, QMessageBox::Icon icon, const std::string& title,
             const std::string& text) {
  // The texts break their lines with CR LF, as the instrument's own texts do.
  QString body = QString::fromStdString(text);
  body.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QMessageBox box(icon, QString::fromStdString(title), body, QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

}  // namespace

void QtMessageBoxes::Warning(const std::string& title, const std::string& text) {
  ShowBox(owner_, QMessageBox::Warning, title, text);
}

void QtMessageBoxes::Error(const std::string& title, const std::string& text) {
  ShowBox(owner_, QMessageBox::Critical, title, text);
}

}  // namespace qv::app
