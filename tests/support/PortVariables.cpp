// Setting variables of the test process itself, through Qt so that it is the same on every
// system.
#include <QByteArray>
#include <QtGlobal>

#include "PortEnvironment.h"

namespace qv::test {

void SetVariable(const std::string& name, const std::string& value) {
  qputenv(name.c_str(), QByteArray::fromStdString(value));
}

void PointAllPortsNowhere() {
  for (int n = serial::kFirstPort; n <= serial::kLastPort; ++n) SetVariable(PortVariableName(n), NowherePath(n));
}

}  // namespace qv::test
