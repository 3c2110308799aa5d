/*
 * Implements a prop that follows an actor, optionally pinned to one named bone of that actor's
 * model, and can fade its RGBA colour over time, with two natives exported to scripts. setup
 * records the attach target and resolves the bone through findAttachBone. vAttachAndSetColor
 * places the prop on that bone, on the actor itself, or at a parked point when there is no actor,
 * then advances any running fade by the dt it is given. vSetColorRGBAT starts such a fade, and
 * vSetAttachActor retargets the prop at run time using the same bone lookup. The target handle,
 * cached model and bone index are shared by all of these.
 */
#include "cast/attachable_object_simple.h"

#include <strings.h>

#include <cstdio>
#include <new>

#include "actors/actor_helpers.h"
#include "cast/game_def_model_instance.h"
#include "core/fatal.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CAttachableObjectSimple::fileVersion = 1;
CEntityClassType CAttachableObjectSimple::registryEntry("CAttachableObjectSimple", &CAttachableObjectSimple::CreateFunc,
                                                        &CAttachableObjectSimple::fileVersion, 1, &CProp::registryEntry,
                                                        int(sizeof(CAttachableObjectSimple)), nullptr);

namespace {

// Each native reads its object at frame offset 0 and its arguments at 4-byte steps. Nothing is
// called when frameThis yields null.
void vSetColorRGBAT_proxy(uint8_t* f) {
  if (auto* o = frameThis<CAttachableObjectSimple>(f, 0, "vSetColorRGBAT"))
    o->vSetColorRGBAT(frameFloat(f, 4), frameFloat(f, 8), frameFloat(f, 12), frameFloat(f, 16), frameFloat(f, 20));
}
void vSetAttachActor_proxy(uint8_t* f) {
  if (auto* o = frameThis<CAttachableObjectSimple>(f, 0, "vSetAttachActor"))
    o->vSetAttachActor(frameEntityAs<CActor>(f, 4), frameString(f, 8));
}

}  // namespace

CEntity* CAttachableObjectSimple::CreateFunc() { return new (std::nothrow) CAttachableObjectSimple; }

CAttachableObjectSimple::~CAttachableObjectSimple() { hActor = HActor(); }

void CAttachableObjectSimple::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CAttachableObjectSimple", "CProp", -1);
  VelmorVirtualMachine::exportNativeFunction(
      "CAttachableObjectSimple", "void vSetColorRGBAT(float fRed, float fGreen, float fBlue, float fAlpha, float fTime)",
      vSetColorRGBAT_proxy);
  VelmorVirtualMachine::exportNativeFunction("CAttachableObjectSimple",
                                             "void vSetAttachActor(@CActor poActor, string szBoneToAttachTo)",
                                             vSetAttachActor_proxy);
}

void CAttachableObjectSimple::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CAttachableObjectSimple, hActor, eDataType_HActor, "Actor to attach to");
  DECLARE_ACTOR_PROPERTY(t, CAttachableObjectSimple, m_szAttachBone, eDataType_charArray, "Actor bone to attach to");
  DECLARE_ACTOR_PROPERTY(t, CAttachableObjectSimple, m_szVariableName, eDataType_charArray, "Variable name to cache");
}

// Caches the actor's model and turns the bone name into an index. On a missing model or an unknown
// bone, the index stays -1 and a red message names the actor. Later placement then falls back to
// the actor's own pose.
void CAttachableObjectSimple::findAttachBone(CActor* actor) {
  m_poAttachModel = static_cast<CGameDefModelInstance*>(actor->poGetGameModelInstance());
  m_nAttachBone = -1;
  if (!m_poAttachModel) {
    redText("CAST", "CAttachableObjectSimple::setup() DFM not found for actor %s", actor->name);
    return;
  }
  m_nAttachBone = m_poAttachModel->nBone_GetIndex(m_szAttachBone);
  // Any negative result is stored as -1, so the field holds -1 whenever no bone was found.
  if (m_nAttachBone < 0) {
    m_nAttachBone = -1;
    redText("CAST", "CAttachableObjectSimple::setup() bone %s not found in actor %s", m_szAttachBone, actor->name);
  }
}

// A missing model only produces a warning, and without a model or target nothing is placed yet. An
// empty bone name attaches to the actor at once; a named bone attaches only when it was found. The
// prop is always made processable.
bool CAttachableObjectSimple::setup(String& error, CStrList& warnings) {
  if (!CProp::setup(error, warnings)) return false;
  m_bSetUp = true;
  m_poModel = modelInstance.getModelPtr();
  if (!m_poModel) redText("CAST", "CAttachableObjectSimple::setup() Model not set for actor %s", name);
  CActor* target = hActor.ptr();
  m_hAttachTarget = CEntityHandle<CActor>(target);
  m_poAttachModel = nullptr;
  m_nAttachBone = -1;
  if (m_poModel && target) {
    if (m_szAttachBone[0] == '\0') {
      vAttachAndSetColor(0.0f);
    } else {
      findAttachBone(target);
      if (m_nAttachBone >= 0) vAttachAndSetColor(0.0f);
    }
  }
  flags |= eFlag_Processable;
  return true;
}

// Placement comes first: the bone's position and orientation, else the actor's pose, else the
// parked point. Any running fade then advances and clamps. For a 1 s fade with 0.4 s elapsed, the
// fraction is 0.4, so each channel is 40% of the way from its start colour. At a fraction of 1 the
// timers reset, so no fade is running.
void CAttachableObjectSimple::vAttachAndSetColor(float dt) {
  CActor* target = m_hAttachTarget.ptr();
  if (target && m_poAttachModel && m_nAttachBone >= 0) {
    const CVector at = m_poAttachModel->vecBone_GetPos(m_nAttachBone);
    const CEulerAngles turn = m_poAttachModel->oBone_GetOrient(m_nAttachBone, eAxisPosZ);
    setPosEulerAngles(&at, &turn);
  } else if (target) {
    const CVector at = target->pos;
    const CEulerAngles turn = target->orient;
    setPosEulerAngles(&at, &turn);
  } else {
    // Out of the level: set directly, as a move there would be refused.
    const CVector parked(kParked, kParked, kParked);
    if (pos != parked) pos = parked;
  }
  // Without an actor, or with colour disabled, the colour is left untouched. A dt of zero or less
  // only places the prop.
  if (!target || !m_bColourEnabled) return;
  if (m_fColourTime > 0.0f && dt > 0.0f) {
    m_bColourChanged = true;
    m_fColourElapsed += dt;
    if (m_fColourElapsed > m_fColourTime) m_fColourElapsed = m_fColourTime;
    const float fraction = m_fColourElapsed / m_fColourTime;
    for (int i = 0; i < 4; ++i) m_aColour[i] = m_aColourFrom[i] + (m_aColourTo[i] - m_aColourFrom[i]) * fraction;
    if (fraction >= 1.0f) m_fColourTime = m_fColourElapsed = 0.0f;
  }
  m_bColourChanged = false;
}

// Ignored unless colour is enabled. A time of zero or less sets the colour at once. Otherwise the
// current colour becomes the start and the fade restarts from zero elapsed; for example, red going
// from 0 to 1 over 2 s reaches 0.5 after 1 s of dt.
void CAttachableObjectSimple::vSetColorRGBAT(float red, float green, float blue, float alpha, float seconds) {
  if (!m_bColourEnabled) return;
  m_bColourChanged = true;
  const float colour[4] = {red, green, blue, alpha};
  if (seconds <= 0.0f) {
    for (int i = 0; i < 4; ++i) m_aColour[i] = colour[i];
    return;
  }
  m_fColourTime = seconds;
  m_fColourElapsed = 0.0f;
  for (int i = 0; i < 4; ++i) {
    m_aColourFrom[i] = m_aColour[i];
    m_aColourTo[i] = colour[i];
  }
}

// Does nothing for a prop without a model. A null, empty or "none" bone keeps the current bone
// name, and snprintf cuts a longer name to fit the buffer. With an actor and a bone name, the bone
// is looked up again; otherwise the old bone data is cleared only when the target changed.
void CAttachableObjectSimple::vSetAttachActor(CActor* actor, const char* bone) {
  if (!m_poModel) return;
  const bool changed = m_hAttachTarget.ptr() != actor;
  m_hAttachTarget = CEntityHandle<CActor>(actor);
  if (bone && bone[0] && strcasecmp(bone, "none") != 0)
    std::snprintf(m_szAttachBone, sizeof m_szAttachBone, "%s", bone);
  if (actor && m_szAttachBone[0]) {
    findAttachBone(actor);
  } else if (changed) {
    // What was found on the old actor means nothing on the new one.
    m_poAttachModel = nullptr;
    m_nAttachBone = -1;
  }
}
