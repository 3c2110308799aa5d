#pragma once
// Shared by the trigger tests: actors to place, a stand-in for the
// characters' class, callbacks that record what the trigger raises, and the
// hero list put back after each test.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../framework/vm_test_util.h"
#include "actors/trigger.h"
#include "characters/seam_character.h"
#include "core/str_list.h"
#include "framework/script_frame.h"
#include "game/damage_info.h"

namespace triggertest {

// A placed actor whose box is a 1-foot cube about its position; counts its hurts.
class CMover : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CMover", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getDeadState() override { return 0; }
  bool getHurt(SDamageInfo& damage) override {
    ++hurts;
    lastDamage = damage.strength;
    lastAttack = damage.attackId;
    return true;
  }
  void moveTo(const CVector& p) {
    pos = p;
    rotation.identity();
    setBoundingBox(CBoundingBox3D{{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
  }
  int hurts = 0;
  float lastDamage = 0.0f;
  int lastAttack = 0;
};

// Stands in for the characters' class under its name.
class CStandInCharacter : public CCharacter {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CCharacter", nullptr, &fileVersion, 1,
                                               &CCharacterBase::registryEntry, int(sizeof(CCharacter)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  int getDeadState() override { return dead; }
  void moveTo(const CVector& p) {
    pos = p;
    rotation.identity();
    setBoundingBox(CBoundingBox3D{{-0.5f, 0.0f, -0.5f}, {0.5f, 2.0f, 0.5f}});
  }
  int dead = 0;
};

// What the trigger raised, in order: the callback's short name, the two
// argument words and whether the trigger was enabled during the call.
struct SRaised {
  std::string name;
  uint32_t trigger;
  uint32_t actor;
  bool enabledDuring;
};
inline const char* const kCallbackNames[CTrigger::kCallbackCount] = {
    "event", "rise", "fall", "enter", "inside", "leave", "enterUp", "enterDown", "leaveUp", "leaveDown"};
inline std::vector<SRaised> gRaised;
inline CTrigger* gWatched = nullptr;
// Set by a test: the callback of that name disables gWatched.
inline std::string gDisableOn;

template <int N>
void recorder(uint8_t* f) {
  const bool edge = N == 1 || N == 2;   // 4-byte frames
  gRaised.push_back({kCallbackNames[N], frameWord(f, 0), edge ? 0u : frameWord(f, 4),
                     gWatched && gWatched->isEnabled()});
  if (gWatched && gDisableOn == kCallbackNames[N]) gWatched->enable(false);
}
inline const VelmorNativeFunction kRecorders[CTrigger::kCallbackCount] = {
    recorder<0>, recorder<1>, recorder<2>, recorder<3>, recorder<4>,
    recorder<5>, recorder<6>, recorder<7>, recorder<8>, recorder<9>};

class TriggerTest : public VmTest {
protected:
  void SetUp() override {
    VmTest::SetUp();
    gRaised.clear();
    gDisableOn.clear();
    gWatched = nullptr;
    savedHeroCount = gHeroCount;
    for (int i = 0; i < kMaxHeroes; ++i) savedHeroes[i] = gHeroList[i];
    gHeroCount = 0;
  }
  void TearDown() override {
    gHeroCount = savedHeroCount;
    for (int i = 0; i < kMaxHeroes; ++i) gHeroList[i] = savedHeroes[i];
    gRaised.clear();
    gDisableOn.clear();
    gWatched = nullptr;
    VmTest::TearDown();
  }
  // Names the callbacks (by short name, before set-up), sets the trigger up
  // and binds the named ones to the recorders.
  void setUp(CTrigger& t, std::initializer_list<const char*> named = {}) {
    for (const char* n : named)
      for (int i = 0; i < CTrigger::kCallbackCount; ++i)
        if (std::string(n) == kCallbackNames[i]) (t.*CTrigger::kCallbacks[i]).setData(n);
    String error;
    ASSERT_TRUE(t.setup(error, warnings)) << static_cast<const char*>(error);
    for (int i = 0; i < CTrigger::kCallbackCount; ++i)
      if ((t.*CTrigger::kCallbacks[i]).functionName()[0]) (t.*CTrigger::kCallbacks[i]).setNativeFunction(kRecorders[i]);
    gWatched = &t;
  }
  void makeHero(CActor& actor) { gHeroList[gHeroCount++] = &actor; }
  // The names raised since the last call, space-separated.
  static std::string raised() {
    std::string s;
    for (const SRaised& r : gRaised) s += (s.empty() ? "" : " ") + r.name;
    gRaised.clear();
    return s;
  }
  CStrList warnings;
  int savedHeroCount = 0;
  CActor* savedHeroes[kMaxHeroes] = {};
};

}  // namespace triggertest
