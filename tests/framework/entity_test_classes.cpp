/*
 * Defines the registry entries of the test entity classes and builds CTestThing's property table:
 * one row per type with a text form, located by field offset, plus a row that is never written, a
 * row for a static variable and two rows with no text form. registerTestEntityClasses registers
 * the engine base classes before the test classes, and each class calls inheritFromParent after
 * its own registration. A static flag makes every call after the first return at once.
 */
#include "entity_test_classes.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"

int CTestThing::fileVersion = 3;
int CTestThing::staticValue = 0;
CEntityClassType CTestThing::registryEntry("CTestThing", &CTestThing::create, &CTestThing::fileVersion, 3,
                                           &CEntity::registryEntry, int(sizeof(CTestThing)), nullptr);
int CTestOther::fileVersion = 1;
CEntityClassType CTestOther::registryEntry("CTestOther", &CTestOther::create, &CTestOther::fileVersion, 1,
                                           &CEntity::registryEntry, int(sizeof(CTestOther)), nullptr);
int CTestActor::fileVersion = 2;
// No create function, so createFromTemplate on a CTestActor fails with "Can't create in...".
CEntityClassType CTestActor::registryEntry("CTestActor", nullptr, &CTestActor::fileVersion, 2, &CActor::registryEntry,
                                           int(sizeof(CTestActor)), nullptr);

void CTestThing::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  using R = CEntityProperty;
  struct Row { int type; const char* key; size_t offset; int size; };
  const Row rows[] = {
      {R::eDataType_int, "i", offsetof(CTestThing, i), 4},
      {R::eDataType_unsigned, "u", offsetof(CTestThing, u), 4},
      {R::eDataType_float, "f", offsetof(CTestThing, f), 4},
      {R::eDataType_bool, "b", offsetof(CTestThing, b), 1},
      {R::eDataType_charArray, "text", offsetof(CTestThing, text), 16},
      {R::eDataType_HActor, "actor", offsetof(CTestThing, actor), int(sizeof(HActor))},
      {R::eDataType_String, "s", offsetof(CTestThing, s), int(sizeof(String))},
      {R::eDataType_CVector, "v", offsetof(CTestThing, v), 12},
      {R::eDataType_CEulerAngles, "angles", offsetof(CTestThing, angles), 12},
      {R::eDataType_CEventCommand, "command", offsetof(CTestThing, command), int(sizeof(CEventCommand))},
      {R::eDataType_CEventCondition, "condition", offsetof(CTestThing, condition), int(sizeof(CEventCondition))},
      {R::eDataType_CModelInstance, "model", offsetof(CTestThing, model), int(sizeof(CModelInstance))},
      {R::eDataType_CDeformableModelInstance, "skinned", offsetof(CTestThing, skinned), int(sizeof(CDeformableModelInstance))},
      {R::eDataType_textureStruct, "texture", offsetof(CTestThing, texture), int(sizeof(textureStruct))},
      {R::eDataType_CKeyFramedARGB, "colour", offsetof(CTestThing, colour), int(sizeof(CKeyFramedARGB))},
      {R::eDataType_CTextDepotTag, "depotTag", offsetof(CTestThing, depotTag), int(sizeof(CTextDepotTag))},
  };
  // Every row shares the label "label"; text is matched by key. The true argument marks offset as
  // a member offset within the entity.
  for (const Row& row : rows) registryEntry.add(row.type, "label", row.key, row.offset, true, row.size);
  registryEntry.add(R::eDataType_int, "Level Section", "section", offsetof(CTestThing, section), true, 4)
      ->setFlag(R::eFlag_notWritten, true);
  // false: offset here carries the address of the static itself, not an offset into the entity.
  registryEntry.add(R::eDataType_int, "Static", "staticValue", reinterpret_cast<uintptr_t>(&staticValue), false, 4);
  // The rpc and group rows have no text form, and the round-trip test checks that neither key
  // appears in the written text.
  registryEntry.add(R::eDataType_RPC, "rpc", "rpc", 0, true, 12);
  registryEntry.add(R::eDataType_groupStart, "group_start", "group", 0, true, -1);
}

void registerTestEntityClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  CEntity::initClass(gActorClassRegistry);
  CActorBase::initClass(gActorClassRegistry);
  CActor::initClass(gActorClassRegistry);
  CTestThing::initClass(gActorClassRegistry);
  CTestOther::initClass(gActorClassRegistry);
  // CTestActor has no initClass, so it is registered and given its parent's rows here.
  gActorClassRegistry->registerEntityClassType(&CTestActor::registryEntry);
  CTestActor::registryEntry.inheritFromParent();
}
