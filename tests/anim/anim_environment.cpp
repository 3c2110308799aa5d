// What the engine's start-up gives every animation test: the scratch stack.
#include <gtest/gtest.h>

#include "core/scratch_memory.h"

namespace {

class AnimEnvironment : public testing::Environment {
public:
  void SetUp() override {
    if (!gScratchMemory) initScratchMemory();
  }
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new AnimEnvironment);

}  // namespace
