#pragma once
// CAttachableObjectSimple: a prop that rides on another actor, on a named
// bone of that actor's game model or on the actor itself. Scripts can move
// it to another actor and bone. Without an actor it parks out of the level.
// It also keeps an RGBA colour with a timed blend; the colour stays switched
// off in this game (nothing enables it), so the colour native has no effect.
//
// The actor ridden is held as an entity handle and resolved each frame: once
// it is destroyed the object parks. The bone index and model instance found
// for an actor are only used while that actor resolves.

#include "actors/prop.h"
#include "framework/entity_handle.h"

class CGameDefModelInstance;
class CModel;

class CAttachableObjectSimple : public CProp {
public:
  static CEntityClassType registryEntry;   // "CAttachableObjectSimple", version 1, parent CProp
  static int fileVersion;
  static constexpr float kParked = -10000.0f;

  CAttachableObjectSimple() {}
  ~CAttachableObjectSimple() override;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CProp::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override { vAttachAndSetColor(dt); }

  void vAttachAndSetColor(float dt);
  void vSetColorRGBAT(float red, float green, float blue, float alpha, float seconds);
  // A bone of "" or "none" keeps the stored bone name; longer names are cut.
  void vSetAttachActor(CActor* actor, const char* bone);

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  HActor hActor;                                // "hActor"
  char m_szAttachBone[128] = "";                // "m_szAttachBone"
  char m_szVariableName[128] = "spotlight_rgba";   // "m_szVariableName": stored and written only

  const CModel* m_poModel = nullptr;
  CEntityHandle<CActor> m_hAttachTarget;           // the actor in use
  CGameDefModelInstance* m_poAttachModel = nullptr;   // that actor's, valid while it resolves
  int m_nAttachBone = -1;
  float m_aColour[4] = {1, 1, 1, 1};
  float m_aColourFrom[4] = {1, 1, 1, 1};
  float m_aColourTo[4] = {1, 1, 1, 1};
  float m_fColourTime = 0.0f;
  float m_fColourElapsed = 0.0f;
  bool m_bColourEnabled = false;
  bool m_bColourChanged = true;
  bool m_bSetUp = false;

private:
  void findAttachBone(CActor* actor);   // model instance and bone index of m_szAttachBone
};
