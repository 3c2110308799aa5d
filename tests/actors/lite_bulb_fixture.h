#pragma once
// Shared by the two light tests: the shared generator, the sky's flash level
// and the dynamic-light queue put back after each test, a replica of the
// generator to predict draws, and level text written and read back.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/memory_stream.h"
#include "core/random.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "render/dynamic_light_queue.h"
#include "world/skybox.h"

namespace litetest {

// Predicts the shared generator's draws from a seed.
struct SRandomReplica {
  uint32_t seed;
  float next() {
    seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
    return float(int32_t(seed)) * (1.0f / 2147483648.0f);
  }
};

class LightGlobals {
public:
  LightGlobals() {
    savedSeed = gRandomNumber.load();
    savedFlash = gSkyBox->lightningIntensity;
    gRandomNumber = 4242;
    gSkyBox->lightningIntensity = 0.0f;
    gDynamicLightQueue->count = 0;
  }
  ~LightGlobals() {
    gRandomNumber = savedSeed;
    gSkyBox->lightningIntensity = savedFlash;
    gDynamicLightQueue->count = 0;
  }
  int32_t savedSeed;
  float savedFlash;
};

// The text an actor writes inside a block of its class.
inline std::string writtenText(CActor& actor, const char* block) {
  COutStreamMemory out;
  String error;
  {
    CWriter writer(out);
    EXPECT_TRUE(writer.beginBlock(block, error));
    EXPECT_TRUE(actor.writeText(writer, error)) << static_cast<const char*>(error);
    EXPECT_TRUE(writer.endBlock(error));
  }
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
}

inline bool readText(CActor& actor, const std::string& text, String& error) {
  CInStreamMemory in(text.data(), int(text.size()));
  CReader reader(in);
  if (!reader.beginBlock(nullptr, error)) return false;
  return actor.readText(reader, error);
}

// A block of integer and float keys, as level text gives them.
inline std::string blockOf(const char* block, const std::vector<std::pair<std::string, std::string>>& keys) {
  COutStreamMemory out;
  String error;
  {
    CWriter writer(out);
    writer.beginBlock(block, error);
    for (const auto& [key, value] : keys) {
      COutStream* v = writer.beginProperty(key.c_str(), error);
      v->write(value.data(), int(value.size()));
      writer.endProperty(error);
    }
    writer.endBlock(error);
  }
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
}

}  // namespace litetest
