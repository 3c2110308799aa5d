// What the engine's start-up gives every cast test: the scratch stack.
#include <gtest/gtest.h>

#include "core/scratch_memory.h"

namespace {

class CastEnvironment : public testing::Environment {
public:
  void SetUp() override {
    if (!gScratchMemory) initScratchMemory();
  }
};

[[maybe_unused]] testing::Environment* const environment = testing::AddGlobalTestEnvironment(new CastEnvironment);

}  // namespace
