#pragma once
// The clickable props' one design, written once for both classes
// (CCastObject and CCastObjectSimple keep the same field names): the scripted
// hover timer, hover handling with the mouse-over effect, the mouse-over
// actor, the pick-up effect and fade-out, the click, the pick-up into a cast
// member's inventory, talking and the talk timer, and the screen-space click
// box, the property rows and script natives they declare alike, and the
// light and emitter slots. Internal to the two classes' source files.

#include <cmath>
#include <cstddef>
#include <cstdio>

#include "actors/emitter.h"
#include "actors/vol_lite.h"
#include "cast/cast_member_base.h"
#include "cast/cast_model_shared.h"
#include "framework/dialog_database.h"
#include "core/str_list.h"
#include "framework/tagged_text.h"
#include "framework/game_base.h"
#include "framework/entity_handle.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "cast/game_tweaks.h"
#include "framework/sound_script.h"
#include "render/baseview.h"
#include "render/mini3d.h"
#include "cast/flash_event.h"

class CCastObjectSimple;

namespace cast_object {

// m_fHoverTimer's states besides a positive countdown.
inline constexpr float kHoverIdle = 0.0f;
inline constexpr float kHoverRequested = -10.0f;
inline constexpr float kHoverEnded = -20.0f;
inline constexpr uint32_t kDebugColourHovered = 0x80787878u;
inline constexpr uint32_t kDebugColourIdle = 0x80007800u;

inline const char* nameOf(const CActor* actor) { return actor && actor->getName()[0] ? actor->getName() : "NULL"; }

// The swap steps of a simple cast object (cast_object_simple.cpp).
void activateSwap(CCastObjectSimple* target);
void deactivateSwap(CCastObjectSimple* target);

// A running scripted hover counts down; its end is handled at the next draw.
template <class T>
void hoverCountdown(T& o, float dt) {
  if (o.m_fHoverTimer > 0.0f) {
    o.m_fHoverTimer -= dt;
    if (o.m_fHoverTimer <= 0.0f) o.m_fHoverTimer = kHoverEnded;
  }
}

// Hover handling before drawing; `swap` is whose material swap hovering
// switches (null: nobody's). The debug colour when no scripted hover runs.
template <class T>
uint32_t hoverHandling(T& o, CCastObjectSimple* swap, uint32_t colour) {
  if (o.m_fHoverTimer == kHoverIdle) {
    colour = o.m_bHovered ? kDebugColourHovered : kDebugColourIdle;
    if (!o.m_bHovered) {
      if (o.m_bShellSwapOn) {
        o.m_bShellSwapOn = false;
        deactivateSwap(swap);
      }
      if (o.m_bMouseOverFxReady && o.m_oMouseOverFx.bIsActive() &&
          (!o.mouseOverEnable || (o.mouseOverKillTime > 0.0f && o.mouseOverKillTime < o.m_fMouseOverFxTime)))
        o.m_oMouseOverFx.kill();
    } else {
      o.m_bShellSwapOn = true;
      activateSwap(swap);
      if (o.m_bMouseOverFxReady) {
        if (o.mouseOverEnable && !o.m_oMouseOverFx.bIsActive()) {
          o.m_oMouseOverFx.setPosOrient(o.pos + o.mouseOverOffset, o.orient);
          o.m_oMouseOverFx.start();
        }
        o.m_fMouseOverFxTime = 0.0f;
      }
    }
  } else if (o.m_fHoverTimer == kHoverRequested) {
    o.m_fHoverTimer = sGVar_fSimulateHoverTimer;
    activateSwap(swap);
  } else if (o.m_fHoverTimer == kHoverEnded) {
    o.m_fHoverTimer = kHoverIdle;
    deactivateSwap(swap);
  }
  return colour;
}

// The mouse-over effect follows the object while it runs.
template <class T>
void followMouseOverFx(T& o, float dt) {
  if (o.m_bMouseOverFxReady && o.mouseOverEnable && o.m_oMouseOverFx.bIsActive()) {
    o.m_oMouseOverFx.setPosOrient(o.pos + o.mouseOverOffset, o.orient);
    o.m_fMouseOverFxTime += dt;
  }
}

// Applies a pending hover-on (first) or hover-off to the mouse-over actor.
template <class T>
void applyHoverPending(T& o) {
  CActor* actor = o.m_poMouseOverActor;
  if (!actor) return;
  if (o.m_bHoverShowPending) {
    o.m_bHoverShowPending = false;
    if (!actor->isEnabled()) {
      actor->setMouseOverOwner(&o);
      actor->enable(true);
      if (o.m_mouseOverAttachedActorHideMe) o.m_fVisibility = 0.0f;
    }
  } else if (o.m_bHoverHidePending) {
    o.m_bHoverHidePending = false;
    if (actor->isEnabled()) {
      if (actor->getMouseOverOwner() == &o) {
        actor->setMouseOverOwner(nullptr);
        actor->enable(false);
      }
      if (o.m_mouseOverAttachedActorHideMe) o.m_fVisibility = 1.0f;
    }
  }
}

// Switches off the mouse-over actor when this object shows it.
template <class T>
void releaseMouseOverActor(T& o) {
  CActor* actor = o.m_poMouseOverActor;
  if (actor && actor->isEnabled() && actor->getMouseOverOwner() == &o) {
    actor->setMouseOverOwner(nullptr);
    actor->enable(false);
  }
}

// A running pick-up effect follows the object until its kill time. True when
// the effect is in use (cached and enabled) but no longer running.
template <class T>
bool followPickupFx(T& o, float dt) {
  if (!o.m_bPickupFxReady || !o.pickupEnable) return false;
  if (!o.m_oPickupFx.bIsActive()) return true;
  o.m_oPickupFx.setPosOrient(o.pos + o.pickupOffset, o.orient);
  o.m_fPickupFxTime += dt;
  if (o.m_fPickupFxTime > o.pickupKillTime) o.m_oPickupFx.kill();
  return false;
}

// After a pick-up with the walk's auto pick-up, the object switches itself
// (and its shell) off once the arrival kill time has passed.
template <class T>
void fadeAfterPickup(T& o, float dt) {
  if (!o.onArrivalAutoPickup || o.m_fPickupFadeTime <= 0.0f) return;
  o.m_fPickupFadeTime += dt;
  if (o.m_fPickupFadeTime <= o.onArrivalKillTime) return;
  o.m_oMouseOverFx.kill();
  o.m_oPickupFx.kill();
  o.m_fPickupFadeTime = 0.0f;
  o.onEnabled(false);
  o.m_bClickInProgress = 0;
  if (CActor* shell = o.getShellActor()) shell->onEnabled(false);
  releaseMouseOverActor(o);
}

// The first hero as a cast member (null when it is none) and its ready item.
inline CCastMemberBase* heroMember(CActor* hero) {
  return static_cast<CCastMemberBase*>(CEntity::cast(hero, CCastMemberBase::registryEntry.nameHash));
}
inline bool heroHasItemReady(CActor* hero) {
  const CCastMemberBase* member = heroMember(hero);
  return member && member->eGetCurrentReadyItem() != eInventoryNothing;
}

// The click as both classes share it: the hero checks, the accept sound,
// the click event and the walk.
template <class T>
void click(T& o) {
  CActor* hero = gHeroList[0];
  if (isHero(&o) || !hero) return;
  if ((o.m_eInteractiveType >= eInteractiveType_Hand && o.m_eInteractiveType <= eInteractiveType_Feet) ||
      heroHasItemReady(hero))
    soundEventGlobal("Play_Accept");
  if (o.m_bClickEventReady) o.callEventCommandPassingThis(o.onClickEvent);
  if (o.onClickAutoNavigate) {
    if (CCastMemberBase* walker = heroMember(hero)) {
      walker->bNavigateToActorAndSetup(&o);
      // Locked against further clicks until the cursor clicks another
      // actor, whether or not a path was found.
      if (o.onArrivalAutoPickup) o.m_bClickInProgress = 1;
    }
  }
}

// Gives the object to a cast member, once; the fade-out starts, and with an
// enabled pick-up effect the object is hidden behind it.
template <class T>
bool pickUp(T& o, CActor* receiver) {
  if (o.m_bPickedUp) return true;
  o.m_bPickedUp = true;
  auto* member = static_cast<CCastMemberBase*>(CEntity::cast(receiver, CCastMemberBase::registryEntry.nameHash));
  if (!member) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMemberBase::bPickMeup() unable to give to actor type %s", nameOf(receiver));
    return false;
  }
  if (o.m_eInventoryItemType == eInventoryNothing) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMemberBase::bPickMeup() cannot give type eInventoryNothing to %s",
            nameOf(receiver));
    return false;
  }
  if (!member->bAddToInventory(o.m_eInventoryItemType, false)) {
    REDTEXT(DEBUG_CHANNEL_GENERAL, "CCastMemberBase::bPickMeup() unable to give to castmember %s", nameOf(receiver));
    return false;
  }
  o.m_fPickupFadeTime = 0.1f;
  if (o.m_bPickupFxReady && o.pickupEnable) {
    o.m_fVisibility = 0.0f;
    o.m_oPickupFx.setPosOrient(o.pos + o.pickupOffset, o.orient);
    o.m_oPickupFx.start();
    o.m_fPickupFxTime = 0.0f;
  }
  return true;
}

// The object's spoken-line timer, for the cast's talking routines.
template <class T>
cast_model::SLineTimer lineTimer(T& o) {
  return {o.m_oVoice, o.m_fTalkTime, o.m_bTalkPending};
}

// The click box's corners turned, moved and projected; the depth key is the
// squared horizontal distance to the first view's camera.
template <class T>
void updateScreenBox(T& o) {
  float depth = 0.0f;
  if (gGameViewList[0]) {
    const CVector& camera = gGameViewList[0]->position;
    depth = (camera.x - o.pos.x) * (camera.x - o.pos.x) + (camera.z - o.pos.z) * (camera.z - o.pos.z);
  }
  float minX = 9999.9f, minY = 9999.9f, maxX = -9999.9f, maxY = -9999.9f;
  for (int corner = 0; corner < 8; ++corner) {
    const CVector local(corner & 1 ? o.boxmax_xyz.x : o.boxmin_xyz.x, corner & 2 ? o.boxmax_xyz.y : o.boxmin_xyz.y,
                        corner & 4 ? o.boxmax_xyz.z : o.boxmin_xyz.z);
    const CVector world = o.pos + o.rotation.xformB2I(local);
    const float p[3] = {world.x, world.y, world.z};
    // A corner off to a side of the view still bounds the box (an actor
    // reaching past the screen's edge is picked where it shows); one behind
    // the near plane has no screen position and is left out.
    STVertex screen{};
    CMini3D::rotatePoint(p, screen);
    if (screen.outcode & 0x10) continue;
    minX = std::fmin(minX, screen.sx);
    minY = std::fmin(minY, screen.sy);
    maxX = std::fmax(maxX, screen.sx);
    maxY = std::fmax(maxY, screen.sy);
  }
  o.m_oScreenBox.min = CVector(minX, minY, depth);
  o.m_oScreenBox.max = CVector(maxX, maxY, o.pos.z);
}

// Each component of the click box's maximum below the minimum takes the minimum.
template <class T>
void repairClickBox(T& o) {
  for (int a = 0; a < 3; ++a)
    if (o.boxmax_xyz[a] < o.boxmin_xyz[a]) o.boxmax_xyz[a] = o.boxmin_xyz[a];
}

// Undoes the shell link on destruction: as somebody's shell, the owner
// forgets it; as an owner, its shell forgets it.
template <class T>
void unlinkShell(T& o) {
  if (CActor* owner = o.getShellOwner()) {
    if (owner->getShellActor() == &o) owner->setShellActor(nullptr);
    o.setShellOwner(nullptr);
  } else if (o.m_bOwnsShell) {
    o.m_bOwnsShell = false;
    if (CActor* shell = o.getShellActor()) shell->setShellOwner(nullptr);
    o.setShellActor(nullptr);
  }
}

// The cursor: the mouse-over actor follows at the next post-pose step.
template <class T>
void hoverOn(T& o) {
  o.m_bHovered = true;
  if (o.m_poMouseOverActor) o.m_bHoverShowPending = true;
}
template <class T>
void hoverOff(T& o) {
  o.m_bHovered = false;
  if (o.m_poMouseOverActor) o.m_bHoverHidePending = true;
}

// Caches the mouse-over and pick-up effects that have a name.
template <class T>
bool cacheEffects(T& o, String& error, CStrList& warnings) {
  if (o.mouseOverFxName[0]) {
    if (!o.m_oMouseOverFx.cache(error, warnings)) return false;
    o.m_bMouseOverFxReady = true;
  }
  if (o.pickupFxName[0]) {
    if (!o.m_oPickupFx.cache(error, warnings)) return false;
    o.m_bPickupFxReady = true;
  }
  return true;
}

inline bool writeKey(CWriter& writer, const char* key, const char* value, String& error) {
  COutStream* out = writer.beginProperty(key, error);
  if (!out) return false;
  const bool written = CRWBase::writeText_cstring(*out, value, error);
  const bool closed = writer.endProperty(error);
  return written && closed;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table
// The rows both classes open their tables with: who it is, what it gives
// and its click box.
template <class T>
void addIdentityProperties(CEntityClassType& entry) {
  using R = CEntityProperty;
  const cast_model::SPropertyRow rows[] = {
      {R::eDataType_int, "Cast Name", "m_eCastName", offsetof(T, m_eCastName), 4},
      {R::eDataType_int, "Inventory item type", "m_eInventoryItemType", offsetof(T, m_eInventoryItemType), 4},
      {R::eDataType_CVector, "Box Min x,y,z", "boxmin_xyz", offsetof(T, boxmin_xyz), int(sizeof(CVector))},
      {R::eDataType_CVector, "Box Max x,y,z", "boxmax_xyz", offsetof(T, boxmax_xyz), int(sizeof(CVector))},
  };
  cast_model::addProperties(entry, rows);
}

// The rows both classes declare after their first own one: the click and
// arrival rows, the mouse-over effect, the pick-up effect, then drawing and
// the shell.
template <class T>
void addSharedProperties(CEntityClassType& entry) {
  using R = CEntityProperty;
  cast_model::addClickProperties<T>(entry);
  const cast_model::SPropertyRow mouseOver[] = {
      {R::eDataType_String, "mouseOver fxfile", "mouseOverFxName", offsetof(T, mouseOverFxName), int(sizeof(String))},
      {R::eDataType_CVector, "mouseOver offset", "mouseOverOffset", offsetof(T, mouseOverOffset), int(sizeof(CVector))},
      {R::eDataType_float, "mouseOver kill time", "mouseOverKillTime", offsetof(T, mouseOverKillTime), 4},
      {R::eDataType_bool, "mouseOver enable", "mouseOverEnable", offsetof(T, mouseOverEnable), 1},
  };
  cast_model::addProperties(entry, mouseOver);
  cast_model::addPickupProperties<T>(entry);
  entry.add(R::eDataType_bool, "bRenderAlways", "bRenderAlways", offsetof(T, bRenderAlways), true, 1);
  cast_model::addShellProperties<T>(entry);
}
#pragma GCC diagnostic pop

// ---- script natives both classes export alike ----------------------------------------------
// A null object raises the native exception with T's class name.

template <class T>
void vPlayerHover_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, "vPlayerHover")) o->m_fHoverTimer = kHoverRequested;
}
template <class T>
void bPickMeup_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 4, "bPickMeup")) setFrameBool(f, 0, o->bPickMeUpToActor(frameEntityAs<CActor>(f, 8)));
}

}  // namespace cast_object
