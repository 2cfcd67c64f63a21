/*
 * Keeps the folder, printing its path, when the current test has failed.
 */
#include "ScratchFolder.h"

#include <gtest/gtest.h>

namespace qv::test {

ScratchFolder::~ScratchFolder() {
  if (::testing::Test::HasFailure()) Keep();
}

}  // namespace qv::test
