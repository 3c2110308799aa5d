#pragma once
// What the cast's model-carrying actors (the cast member base, the two cast
// objects and the cinematic skeleton model) do alike: find a bone, put an
// actor at a bone, adopt the shell actor, scale from the root bone, draw the
// developer's click box, speak a line with a timer and a moving jaw, hold
// lights and emitters in tagged slots, and declare the property rows and
// script natives they share. Internal to the cast folder.

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "actors/emitter.h"
#include "actors/vol_lite.h"
#include "core/ql_string.h"
#include "core/vector.h"
#include "framework/entity_class_type.h"
#include "framework/entity_handle.h"
#include "framework/script_entity.h"
#include "framework/script_event.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"

class CActor;
class CActorBase;
class CDisplayList;
class CGameDefModelInstance;
class CVector;
class CEventCommand;
class HSoundInstance;
struct SAnimationEvent;

namespace cast_model {

// The bone's index; -1 for no skeleton, an empty name or a bone it lacks.
int findBone(const CGameDefModelInstance& model, const char* bone);

// Puts `actor` at `bone` (an index the skeleton has) of `owner`'s model,
// turned as the bone.
void placeAtBone(CActor& actor, CGameDefModelInstance& model, int bone, const CActorBase& owner);

// The shell actor, when there is one: it follows `owner` (at `bone` when
// the skeleton has it) when `relocate` is on, and is marked as the owner's
// shell.
void adoptShell(CActor& owner, CGameDefModelInstance& model, const char* bone, bool relocate);

// Scales the model uniformly from its root bone "d_root"; posing rebuilds
// the bones each frame, so this runs after every pose. The owner's box is
// scaled by `boxFactor` once each time `scale` takes a new value
// (`boxScale` keeps the last). False, with the debug line "<where> bone
// d_root not found in actor <name> for Scaling", without a root bone.
bool scaleFromRoot(CActor& owner, CGameDefModelInstance& model, float scale, float boxFactor, float& boxScale,
                   const char* where);

// The developer's green box: the click box at the actor, in `colour`.
void addClickBox(CDisplayList& list, const CActorBase& actor, const CVector& min, const CVector& max,
                 uint32_t colour);

// An animation signal (events of other kinds are ignored): 1 raises
// `onSignal` with the owner as argument; 320 starts the script's
// "void EndLoop()" as a new thread, nothing when no program exports it.
void raiseAnimationSignal(CActor& owner, const CEventCommand& onSignal, const SAnimationEvent* event);

// ---- talking ----------------------------------------------------------------------------------

// A spoken line's timer, as references to the speaker's own fields: the
// voice instance, the seconds left and whether the length is still to be
// read (the sound engine reports it a few frames after the start).
struct SLineTimer {
  HSoundInstance& voice;
  float& timeLeft;
  bool& lengthPending;
};

// Plays the dialog line `tag` at `speaker` into the timer's voice and tells
// the HUD (a subtitle event with the tag and the voice, sent whether or not
// the line exists); unless a cinematic drives the speaker, the timer starts
// with the line's length. Returns that length, 0 when unknown or missing.
float startTalking(CActor& speaker, const SLineTimer& line, const char* tag);

// One step of the timer: true while a line is timed this frame (the time
// left counts down, and drops to 0 when the voice stops); otherwise a
// pending length is read.
bool stepLineTimer(const SLineTimer& line, float dt);

// The jaw of a talking model, as references to the speaker's fields.
struct SJaw {
  bool& ready;        // bone looked up
  float& angle;       // radians, in [0, maximum]
  int32_t& bone;      // "d_jaw", -1 when absent
  float& direction;   // +1 opening, -1 closing
};

// The talk timer, then the jaw: while a line is timed the "d_jaw" bone
// swings open and shut (the lip-sync tweaks give its reach and speed) on top
// of its animated pose; when the line ends it rests shut.
void stepTalkingJaw(CGameDefModelInstance& model, const SLineTimer& line, const SJaw& jaw, float dt);

// ---- tagged slots ---------------------------------------------------------------------------------

// A tag of at most 63 characters into a slot's 64-character field.
inline void copyTag(char (&field)[64], const char* tag) { std::snprintf(field, sizeof field, "%s", tag ? tag : ""); }

// A light or emitter slot: the actor's handle and the tag or bone it sits at.
template <class A, int N>
void setSlot(CEntityHandle<A> (&handles)[N], char (&tags)[N][64], int slot, A* actor, const char* tag) {
  handles[slot] = CEntityHandle<A>(actor);
  copyTag(tags[slot], tag);
}

// ---- property rows and script natives -----------------------------------------------------------
// Natives with a result take it at 0 and the object at 4; the others take the
// object at 0 and their arguments after it. A null object raises the native
// exception with T's class name.

// A property table's rows, declared in order with the declared flag.
struct SPropertyRow {
  int type;
  const char* label;
  const char* key;
  size_t offset;
  int size;
};
template <size_t N>
void addProperties(CEntityClassType& entry, const SPropertyRow (&rows)[N]) {
  for (const SPropertyRow& r : rows) entry.add(r.type, r.label, r.key, r.offset, true, r.size);
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table
// The clickable actors' click and arrival rows: the walk on a click, the
// click event, the pick-up on arrival, the arrival distance, event and kill
// time, and the walk's offset.
template <class T>
void addClickProperties(CEntityClassType& entry) {
  using R = CEntityProperty;
  const SPropertyRow rows[] = {
      {R::eDataType_bool, "onClick autonavigate", "onClickAutoNavigate", offsetof(T, onClickAutoNavigate), 1},
      {R::eDataType_CEventCommand, "onClick Event", "onClickEvent", offsetof(T, onClickEvent),
       int(sizeof(CEventCommand))},
      {R::eDataType_bool, "onArrival autopickup", "onArrivalAutoPickup", offsetof(T, onArrivalAutoPickup), 1},
      {R::eDataType_float, "onArrival distance", "onArrivalDistance", offsetof(T, onArrivalDistance), 4},
      {R::eDataType_CEventCommand, "onArrival Event", "onArrivalEvent", offsetof(T, onArrivalEvent),
       int(sizeof(CEventCommand))},
      {R::eDataType_float, "onArrival kill time", "onArrivalKillTime", offsetof(T, onArrivalKillTime), 4},
      {R::eDataType_CVector, "navigate to offset", "navigateOffset", offsetof(T, navigateOffset), int(sizeof(CVector))},
  };
  addProperties(entry, rows);
}

// The pick-up effect's rows: its file, offset, kill time and switch.
template <class T>
void addPickupProperties(CEntityClassType& entry) {
  using R = CEntityProperty;
  const SPropertyRow rows[] = {
      {R::eDataType_String, "pickup fxfile", "pickupFxName", offsetof(T, pickupFxName), int(sizeof(String))},
      {R::eDataType_CVector, "pickup offset", "pickupOffset", offsetof(T, pickupOffset), int(sizeof(CVector))},
      {R::eDataType_float, "pickup kill time", "pickupKillTime", offsetof(T, pickupKillTime), 4},
      {R::eDataType_bool, "pickup enable", "pickupEnable", offsetof(T, pickupEnable), 1},
  };
  addProperties(entry, rows);
}

// The shell rows that close the clickable actors' tables.
template <class T>
void addShellProperties(CEntityClassType& entry) {
  using R = CEntityProperty;
  const SPropertyRow rows[] = {
      {R::eDataType_bool, "Shell_Actor_Relocate", "m_bShouldShellRelocate", offsetof(T, m_bShouldShellRelocate), 1},
      {R::eDataType_bool, "mouseOver_Actor_HideMe", "m_mouseOverAttachedActorHideMe",
       offsetof(T, m_mouseOverAttachedActorHideMe), 1},
  };
  addProperties(entry, rows);
}
#pragma GCC diagnostic pop

template <class T>
void velmor_startTalking_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 4, "velmor_startTalking")) setFrameFloat(f, 0, o->startTalking(frameString(f, 8)));
}
template <class T>
void vHide_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, "vHide")) o->m_fVisibility = 0.0f;
}
template <class T>
void vShow_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, "vShow")) o->m_fVisibility = 1.0f;
}

// The evolution, scale, animation and sync natives of the two skinned props
// (the cast object and the cinematic skeleton model).
template <class T>
void nGetEvolutionLevel_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 4, "nGetEvolutionLevel")) setFrameInt(f, 0, o->m_nEvolutionLevel);
}
template <class T>
void nGetEvolutionCount_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 4, "nGetEvolutionCount")) setFrameInt(f, 0, o->m_nEvolutionCount);
}
template <class T>
void vIncreaseEvolutionLevel_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, "vIncreaseEvolutionLevel")) o->vIncreaseEvolutionLevel();
}
template <class T>
void vResetEvolutionLevel_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, "vResetEvolutionLevel")) o->vResetEvolutionLevel();
}
template <class T>
void vSetScale_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, "vSetScale")) o->m_fScale = frameFloat(f, 4);
}
template <class T>
void fGetScale_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 4, "fGetScale")) setFrameFloat(f, 0, o->m_fScale);
}
template <class T>
void szGetAnimationCurrent_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 4, "szGetAnimationCurrent")) setFrameString(f, 0, o->szGetAnimationCurrent());
}
template <class T>
void getAnimationPct_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 4, "getAnimationPct")) setFrameFloat(f, 0, o->getAnimationPct());
}
template <class T>
void syncWith_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 4, "syncWith"))
    setFrameBool(f, 0, o->syncWith(frameEntityAs<T>(f, 8), frameString(f, 12)));
}
template <class T>
void stopSync_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, "stopSync")) o->stopSync();
}

inline constexpr const char* kSetVollite[4] = {"vSetMyVollite1", "vSetMyVollite2", "vSetMyVollite3",
                                               "vSetMyVollite4"};
inline constexpr const char* kClearVollite[4] = {"vClearMyVollite1", "vClearMyVollite2", "vClearMyVollite3",
                                                 "vClearMyVollite4"};
inline constexpr const char* kSetEmitter[4] = {"vSetMyEmitter1", "vSetMyEmitter2", "vSetMyEmitter3",
                                               "vSetMyEmitter4"};
inline constexpr const char* kClearEmitter[4] = {"vClearMyEmitter1", "vClearMyEmitter2", "vClearMyEmitter3",
                                                 "vClearMyEmitter4"};

template <class T, int Slot>
void vSetMyVollite_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, kSetVollite[Slot]))
    o->vSetMyVollite(Slot, frameEntityAs<CVolLite>(f, 4), frameString(f, 8));
}
template <class T, int Slot>
void vClearMyVollite_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, kClearVollite[Slot])) o->vSetMyVollite(Slot, nullptr, nullptr);
}
template <class T, int Slot>
void vSetMyEmitter_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, kSetEmitter[Slot]))
    o->vSetMyEmitter(Slot, frameEntityAs<CEmitter>(f, 4), frameString(f, 8));
}
template <class T, int Slot>
void vClearMyEmitter_proxy(uint8_t* f) {
  if (T* o = frameThis<T>(f, 0, kClearEmitter[Slot])) o->vSetMyEmitter(Slot, nullptr, nullptr);
}

// A class's natives, exported in table order.
struct SNative {
  const char* declaration;
  VelmorNativeFunction proxy;
};
template <size_t N>
void exportNatives(const char* className, const SNative (&natives)[N]) {
  for (const SNative& n : natives) VelmorVirtualMachine::exportNativeFunction(className, n.declaration, n.proxy);
}

// The sixteen light and emitter natives, in export order: set and clear
// each light slot, then each emitter slot.
template <class T>
void exportSlotNatives(const char* className) {
  const SNative natives[] = {
      {"void vSetMyVollite1(@CVolLite poVollite, string szTagToAttachTo)", vSetMyVollite_proxy<T, 0>},
      {"void vClearMyVollite1()", vClearMyVollite_proxy<T, 0>},
      {"void vSetMyVollite2(@CVolLite poVollite, string szTagToAttachTo)", vSetMyVollite_proxy<T, 1>},
      {"void vClearMyVollite2()", vClearMyVollite_proxy<T, 1>},
      {"void vSetMyVollite3(@CVolLite poVollite, string szTagToAttachTo)", vSetMyVollite_proxy<T, 2>},
      {"void vClearMyVollite3()", vClearMyVollite_proxy<T, 2>},
      {"void vSetMyVollite4(@CVolLite poVollite, string szTagToAttachTo)", vSetMyVollite_proxy<T, 3>},
      {"void vClearMyVollite4()", vClearMyVollite_proxy<T, 3>},
      {"void vSetMyEmitter1(@CEmitter poEmitter, string szTagToAttachTo)", vSetMyEmitter_proxy<T, 0>},
      {"void vClearMyEmitter1()", vClearMyEmitter_proxy<T, 0>},
      {"void vSetMyEmitter2(@CEmitter poEmitter, string szTagToAttachTo)", vSetMyEmitter_proxy<T, 1>},
      {"void vClearMyEmitter2()", vClearMyEmitter_proxy<T, 1>},
      {"void vSetMyEmitter3(@CEmitter poEmitter, string szTagToAttachTo)", vSetMyEmitter_proxy<T, 2>},
      {"void vClearMyEmitter3()", vClearMyEmitter_proxy<T, 2>},
      {"void vSetMyEmitter4(@CEmitter poEmitter, string szTagToAttachTo)", vSetMyEmitter_proxy<T, 3>},
      {"void vClearMyEmitter4()", vClearMyEmitter_proxy<T, 3>},
  };
  exportNatives(className, natives);
}

}  // namespace cast_model
