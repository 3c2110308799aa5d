#pragma once
// CCircleShadow: a soft round shadow, one textured square card laid flat on
// the ground under its owner and faded by an alpha. Cast members own one as
// a member: they cache it at setup, place it at their feet every frame
// (setCirclePos), copy their shadow alpha into it, and add it to the display
// list while their own instance transform is pushed, so the card lands
// 0.1 ft above the owner's origin. Nothing is drawn before the first
// placement, with a size of 0 or less, or with an alpha of 0 or less.

#include "framework/actor.h"
#include "render/model_instance.h"

class CDisplayList;
class CMaterial;
class CStrList;
class String;
struct CDisplayListNode;
struct SDisplayListCallbackInfo;

inline constexpr const char* c_szDefaultCircleShadowMaterialName = "Shadow_card";

class CCircleShadow : public CActor {
public:
  static CEntityClassType registryEntry;   // "CCircleShadow", version 2, parent CActor
  static int fileVersion;
  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);

  // What a node of the shadow carries in the display list's frame arena.
  struct SNodeData {
    float size;
    float alpha;            // clamped to at most 1
    CMaterial* material;
  };

  CCircleShadow() {}
  ~CCircleShadow() override;
  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool addToDisplayList(CDisplayList& list) override { return addShadowNode(list) != nullptr; }

  // Loads and caches the material once; later calls do nothing.
  bool cache(String& error, CStrList& warnings);
  // Position raised by 0.1 ft; the card turned to face along the normal.
  // The height has no effect.
  void setCirclePos(CVector position, CVector normal, float height);
  CDisplayListNode* addShadowNode(CDisplayList& list);   // the added node, or null
  static void vCircleShadowCallBack(SDisplayListCallbackInfo* info);

  const char* materialName = c_szDefaultCircleShadowMaterialName;
  float size = 5.0f;                   // edge of the card in feet; half-width of its box
  CMaterial* material = nullptr;       // one reference held
  CVector position{0, 0, 0};
  CVector normal{0, 0, 0};
  CMatrix orientation = identityMatrix();
  bool placed = false;
  float alpha = 1.0f;                  // written by the owner every frame
  CModelInstance modelInstance;        // draws nothing
  CActor* owner = nullptr;

private:
  static CMatrix identityMatrix() {
    CMatrix m;
    m.identity();
    return m;
  }
};
