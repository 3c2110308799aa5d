#pragma once
// Entity classes for the framework tests: CTestThing declares a property of
// every data type with a text form; CTestOther is a sibling class.

#include <cstddef>

#include "anim/skeleton_modelinstance.h"
#include "framework/text_depot.h"
#include "core/vector.h"
#include "effects/keyframed_argb.h"
#include "framework/actor.h"
#include "framework/entity.h"
#include "framework/script_event.h"
#include "render/model_instance.h"
#include "render/texture.h"

class CTestThing : public CEntity {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  static int staticValue;   // a static (non-member) row

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CTestThing; }
  static void initClass(CEntityClassTypeRegistry* registry);

  int i = 0;
  unsigned u = 0;
  float f = 0.0f;
  bool b = false;
  char text[16] = "";
  HActor actor;
  String s;
  CVector v{0, 0, 0};
  CEulerAngles angles{0, 0, 0};
  CEventCommand command{"void ()", 4};
  CEventCondition condition{"bool ()", 4};
  CModelInstance model;
  CDeformableModelInstance skinned;
  textureStruct texture;
  CKeyFramedARGB colour;
  CTextDepotTag depotTag;
  int section = 0;   // flag 2: read, never written
};

class CTestOther : public CEntity {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  static CEntity* create() { return new CTestOther; }
  static void initClass(CEntityClassTypeRegistry* registry) {
    registry->registerEntityClassType(&registryEntry);
    registryEntry.inheritFromParent();
  }
};

// A concrete actor for handle and script tests.
class CTestActor : public CActor {
public:
  static CEntityClassType registryEntry;
  static int fileVersion;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};

// Registers CEntity, CActorBase, CActor and the test classes in the program's
// registry once.
void registerTestEntityClasses();
