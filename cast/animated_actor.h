#pragma once
// CAnimatedActor: set dressing that shows one skinned model playing its own
// animations, from a model file or from a character-info file with a named
// or random appearance variant. No natives, no clicking; always drawn at full
// opacity.

#include "cast/game_def_model_instance.h"
#include "core/ql_string.h"
#include "framework/actor.h"

class CCharacterInfo;
class CCharacterInfoVariant;

class CAnimatedActor : public CActor {
public:
  static CEntityClassType registryEntry;   // "CAnimatedActor", version 1, parent CActor
  static int fileVersion;
  static constexpr float kFallbackHeight = 6.0f;   // the box's height when the capsule has none

  CAnimatedActor();
  ~CAnimatedActor() override {}

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool writeText(CWriter& writer, String& error) override;
  bool readPropertyText(const char* key, CInStream& in, String& error) override;
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override { m_oModelInstance.process(dt); }
  bool addToDisplayList(CDisplayList& list) override;
  bool collideWithMe(CCollisionInfo& query) override { return CActorBase::collideWithMe(query); }
  CDeformableModelInstance* getDFMInstancePtr() override { return &m_oModelInstance; }

  virtual void init() { m_fOpacity = 1.0f; }
  virtual bool setupAnimVars(String&, CStrList&) { return true; }
  virtual void processAnimaVar(float) {}
  virtual CGameDefModelInstance* poGetGameDefModelInstance() { return &m_oModelInstance; }
  virtual float getCapsuleHeight() { return m_fCapsuleHeight; }
  virtual float getCapsuleRadius() { return m_fCollisionRadius; }
  virtual float getCollisionRadius() { return m_fCollisionRadius; }

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  String modelFileName;                       // "modelFileName"
  String charInfoFilename;                    // "charInfoFilename"
  String m_szCharInfoVariantName;             // level key "charInfoVariantName": "standard"
  CGameDefModelInstance m_oModelInstance;
  CCharacterInfo* m_poCharacterInfo = nullptr;
  CCharacterInfoVariant* m_poCharacterVariant = nullptr;
  float m_fCollisionRadius = 0.0f;            // never set: the fallback box has no width
  float m_fCapsuleHeight = 0.0f;
  float m_fOpacity = 1.0f;
};
