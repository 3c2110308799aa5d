#pragma once
// Concrete actor classes for the game-base tests: a plain placed actor, and
// stand-ins registered under the class names the game base sorts its lists
// by (CCharacter, CWaterActorBase, CWindActor).

#include <string>
#include <vector>

#include "framework/actor.h"

class CLevelThing : public CActor {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CLevelThing; }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override { processed.push_back(name); }
  int getDeadState() override { return deadState; }
  static std::vector<std::string> processed;   // names, in processing order
  static const char* failSetupOf;               // the name whose set-up fails
  int deadState = 1;
};

class CTestCharacter : public CLevelThing {
public:
  static CEntityClassType registryEntry;   // "CCharacter"
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CTestCharacter; }
};

class CTestWater : public CLevelThing {
public:
  static CEntityClassType registryEntry;   // "CWaterActorBase"
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CTestWater; }
};

// The entity, actor and test classes in the program's registry, once.
void registerGameBaseTestClasses();
