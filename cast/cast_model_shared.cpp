#include "cast/cast_model_shared.h"

#include "anim/skeleton.h"
#include "characters/game_def_model_instance.h"
#include "core/tagged_text.h"
#include "framework/actor.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"

namespace cast_model {

int findBone(const CGameDefModelInstance& model, const char* bone) {
  const CSkeleton* skeleton = model.getSkeletonPtr();
  return skeleton && bone && bone[0] ? skeleton->findBoneByName(bone) : -1;
}

void placeAtBone(CActor& actor, CGameDefModelInstance& model, int bone, const CActorBase& owner) {
  const CXForm world = model.getCanonicalToWorldTransform(bone, owner.pos, owner.rotation);
  const CVector at = world.getRow(3);
  const CEulerAngles angles = world.extractPBH_L2P();
  actor.setPosEulerAngles(&at, &angles);
}

void adoptShell(CActor& owner, CGameDefModelInstance& model, const char* bone, bool relocate) {
  CActor* shell = owner.getShellActor();
  if (!shell) return;
  if (relocate) {
    const int index = findBone(model, bone);
    if (index < 0)
      shell->setPos(&owner.pos, &owner.rotation);
    else
      placeAtBone(*shell, model, index, owner);
  }
  shell->m_bIsShell = 1;
  shell->setShellOwner(&owner);
}

bool scaleFromRoot(CActor& owner, CGameDefModelInstance& model, float scale, float boxFactor, float& boxScale,
                   const char* where) {
  const int root = findBone(model, "d_root");
  if (root < 0) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "%s bone %s not found in actor %s for Scaling", where, "d_root", owner.getName());
    return false;
  }
  model.setBoneScale(root, CVector(scale, scale, scale));
  model.setBoneOrgInParentBoneSpace(root, model.getBoneOrgInParentBoneSpace(root) * scale);
  if (boxScale != scale) {
    CBoundingBox3D box = owner.localBox;
    box.scale(boxFactor);
    owner.setBoundingBox(box);
    boxScale = scale;
  }
  return true;
}

void addClickBox(CDisplayList& list, const CActorBase& actor, const CVector& min, const CVector& max,
                 uint32_t colour) {
  union {
    CDisplayListPrim prim;
    CDisplayListPrim_BoxSolid3D box;
  } record;
  record.box.setDefaults();
  record.box.kind = ePrimBoxSolid3D;
  record.box.box.min = min;
  record.box.box.max = max;
  record.box.colour = colour;
  record.box.position = actor.pos;
  record.box.orientation = actor.rotation;
  list.addPrim(&record.prim);
}

}  // namespace cast_model
