// The SerialError a call throws, as a value a test compares: its kind and its text.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

#include "upgrade/SerialError.h"

namespace qv::test {

struct Failure {
  SerialErrorKind kind;
  std::string text;
  bool operator==(const Failure&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const Failure& failure) {
    return out << SerialErrorKindName(failure.kind) << " \"" << failure.text << '"';
  }
};

// The SerialError that call throws; fails the test when it throws none.
inline Failure FailureOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const SerialError& e) {
    return {e.Kind(), e.what()};
  }
  ADD_FAILURE() << "no SerialError";
  return {SerialErrorKind::SystemError, {}};
}

// A failure whose text is the kind's own.
inline Failure Fixed(SerialErrorKind kind) { return {kind, std::string(FixedSerialErrorText(kind))}; }

}  // namespace qv::test
