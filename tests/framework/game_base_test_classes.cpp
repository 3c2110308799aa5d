#include "game_base_test_classes.h"

#include <cstring>

#include "entity_test_classes.h"

std::vector<std::string> CLevelThing::processed;
const char* CLevelThing::failSetupOf = nullptr;

int CLevelThing::fileVersion = 1;
CEntityClassType CLevelThing::registryEntry("CLevelThing", &CLevelThing::create, &CLevelThing::fileVersion, 2,
                                            &CActor::registryEntry, int(sizeof(CLevelThing)), nullptr);
int CTestCharacter::fileVersion = 1;
CEntityClassType CTestCharacter::registryEntry("CCharacter", &CTestCharacter::create, &CTestCharacter::fileVersion, 1,
                                               &CLevelThing::registryEntry, int(sizeof(CTestCharacter)), nullptr);
int CTestWater::fileVersion = 1;
CEntityClassType CTestWater::registryEntry("CWaterActorBase", &CTestWater::create, &CTestWater::fileVersion, 1,
                                           &CLevelThing::registryEntry, int(sizeof(CTestWater)), nullptr);

// Set-up fails only for the actor whose name equals failSetupOf. While failSetupOf is null, every
// actor falls through to CActor::setup.
bool CLevelThing::setup(String& error, CStrList& warnings) {
  if (failSetupOf && std::strcmp(failSetupOf, name) == 0) {
    error = "broken on purpose";
    return false;
  }
  return CActor::setup(error, warnings);
}

void registerGameBaseTestClasses() {
  registerTestEntityClasses();
  // registerTestEntityClasses runs on every call. The static flag keeps the three entries from
  // being registered and inherited a second time.
  static bool done = false;
  if (done) return;
  done = true;
  for (CEntityClassType* type : {&CLevelThing::registryEntry, &CTestCharacter::registryEntry, &CTestWater::registryEntry}) {
    gActorClassRegistry->registerEntityClassType(type);
    type->inheritFromParent();
  }
}
