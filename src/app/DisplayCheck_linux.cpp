#include <QByteArray>
#include <QtGlobal>

#include "app/DisplayCheck.h"

namespace qv::app {

// A platform plugin chosen by the user that is not an X11 or Wayland one (offscreen, vnc,
// eglfs) brings its own display; otherwise one of the two servers must be named.
bool HasDisplay() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) {
    return true;
  }
  return !qgetenv("DISPLAY").isEmpty() || !qgetenv("WAYLAND_DISPLAY").isEmpty();
}

}  // namespace qv::app
