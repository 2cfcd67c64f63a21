// A test's own temporary folder (TemporaryFolder.h) that is also kept, its path printed, when
// the running test failed: its files stay as evidence.
#pragma once

#include "TemporaryFolder.h"

namespace qv::test {

class ScratchFolder : public TemporaryFolder {
 public:
  using TemporaryFolder::TemporaryFolder;
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
};

}  // namespace qv::test
