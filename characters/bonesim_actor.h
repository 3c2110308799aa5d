#pragma once
// CBoneSimActor: a placed bone-simulation actor that wears an appearance
// variant from a character-info file. At setup it loads the file, picks a
// variant (at random unless one is named), caches its materials, gives its
// model instance the variant's model name before the base caches the model
// and builds the simulation, then dresses the model in the variant. Without
// a file it is the base actor.

#include "actors/bone_sim_actor.h"
#include "core/ql_string.h"

class CCharacterInfo;
class CCharacterInfoVariant;

inline constexpr const char* kRandomVariantName = "Random";

class CBoneSimActor : public CBoneSimActorBase {
public:
  static CEntityClassType registryEntry;   // "CBoneSimActor", version 4, parent CBoneSimActorBase
  static int fileVersion;
  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);

  CBoneSimActor();
  ~CBoneSimActor() override;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override {
    CBoneSimActorBase::createNetworkEntity(mode, source);
  }
  bool setup(String& error, CStrList& warnings) override;

  String charInfoFilename;                          // "charInfoFilename"
  DynamicString variantName;                        // empty or "Random": a random variant
  CCharacterInfo* charInfo = nullptr;               // the manager's
  CCharacterInfoVariant* charInfoVariant = nullptr; // the manager's; null without a file
};
