/*
 * Registers the trigger class and its script natives, declares its level-text properties, and
 * implements set-up, the actor filters, damage activation and the script actions on the actors
 * inside the volume. setup runs once per level load and must come before any frame pass: it fixes
 * the flags from the activation type, derives boundingRadius, resets the run-time state, collects
 * the candidate actors, and trims and prunes the callbacks before binding them. The ten callbacks
 * are reached through the kCallbacks member-pointer table, so set-up, cleaning and counting each
 * treat them in one loop. raise and callEventCommandPassingThis are the two ways a callback runs,
 * and both disable a one-shot trigger. hurtActorsInsideMe and deleteActorsInsideMe search the
 * portal set, while enableActorsInsideMe walks every actor of the level.
 */
#include "actors/trigger.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "actors/volume_box.h"
#include "collision/collide_main.h"
#include "core/str_list.h"
#include "core/string_utils.h"
#include "framework/damage_info.h"
#include "framework/game_base.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "world/portal.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CTrigger::fileVersion = 35;
CEntityClassType CTrigger::registryEntry("CTrigger", &CTrigger::CreateFunc, &CTrigger::fileVersion, 35,
                                         &CActor::registryEntry, int(sizeof(CTrigger)), nullptr);

// Must list every CEventCommand member in property order. Set-up binding, name cleaning, the named
// count and emptyUnusedCallbacks' default case all iterate this table, so a callback missing here
// is never trimmed or bound.
CEventCommand CTrigger::* const CTrigger::kCallbacks[kCallbackCount] = {
    &CTrigger::onEvent,          &CTrigger::risingEdgeEvent,         &CTrigger::fallingEdgeEvent,
    &CTrigger::actorEnterEvent,  &CTrigger::actorInsideEvent,        &CTrigger::actorLeaveEvent,
    &CTrigger::actorEnterUpStreamEvent, &CTrigger::actorEnterDownStreamEvent, &CTrigger::actorLeaveUpStreamEvent,
    &CTrigger::actorLeaveDownStreamEvent};

namespace {

using VM = VelmorVirtualMachine;

constexpr char kWarnFlowWithoutFlowEvents[] =
    "Flow trigger doesn't use any actually 'flow' events.  Why not just use a 'contains actor' trigger?";
constexpr char kWarnNoEvents[] =
    "Trigger has no events.  If you don't need to 'activate' the trigger, then please set it to the 'none' type";
constexpr char kWarnOneShotMultiple[] = "One-shot trigger specifies multiple events that can be raised.";
constexpr char kWarnDamageWithoutTypes[] =
    "Damage trigger doesn't have any allowed damage types.  Will never be activated.";
constexpr char kWarnCylinderDamage[] =
    "Cylindrical triggers can't be activated by collision or damage.  This trigger will act like a box";

// The mask bit of a damage type; 0 for the types without one.
uint32_t damageMaskBit(int damageType) {
  switch (damageType) {
    case eDamageBullet: return CTrigger::kDamageMaskBullet;
    case eDamageFire: return CTrigger::kDamageMaskFire;
    case eDamageExplosion: return CTrigger::kDamageMaskExplosion;
    case eDamageBlunt: return CTrigger::kDamageMaskBlunt;
    default: return 0;
  }
}

CCharacterBase* asCharacter(CActor* actor) {
  // The hash is computed on the first call only. A match on it is what makes the static_cast to
  // CCharacterBase valid.
  static const int characterHash = CEntityClassTypeRegistry::computeHash("CCharacter");
  return actor && actor->isOfTypeHash(characterHash) ? static_cast<CCharacterBase*>(actor) : nullptr;
}

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// ---- natives ----

CActor* frameActor(const uint8_t* f, int offset) { return frameEntityAs<CActor>(f, offset); }

// Script frame layout: the bool result is at offset 0, so `this` is at 4 and the tested actor at
// 8. The other natives return void and read `this` at 0 with their arguments from offset 4 on.
void containsActor_proxy(uint8_t* f) {
  if (CTrigger* t = frameThis<CTrigger>(f, 4, "containsActor")) setFrameBool(f, 0, t->containsActor(frameActor(f, 8)));
}
void deleteAllActorsInside_proxy(uint8_t* f) {
  if (CTrigger* t = frameThis<CTrigger>(f, 0, "deleteActorsInsideMe")) t->deleteActorsInsideMe(frameString(f, 4));
}
void enableActorsInsideMe_proxy(uint8_t* f) {
  if (CTrigger* t = frameThis<CTrigger>(f, 0, "enableActorsInsideMe")) t->enableActorsInsideMe(frameString(f, 4));
}
void enableActorsInsideMeNameFilter_proxy(uint8_t* f) {
  if (CTrigger* t = frameThis<CTrigger>(f, 0, "enableActorsInsideMeNameFilter"))
    t->enableActorsInsideMe(frameString(f, 4), frameString(f, 8));
}
void setMaxHitPoints_proxy(uint8_t* f) {
  if (CTrigger* t = frameThis<CTrigger>(f, 0, "velmor_setMaxHitPoints")) t->setMaxHitPoints(frameFloat(f, 4));
}
void hurtActorsInsideMe_proxy(uint8_t* f) {
  if (CTrigger* t = frameThis<CTrigger>(f, 0, "velmor_hurtActorsInsideMe"))
    t->hurtActorsInsideMe(frameString(f, 4), frameInt(f, 8), frameFloat(f, 12));
}

}  // namespace

// ---- registration ---------------------------------------------------------------------------

CEntity* CTrigger::CreateFunc() { return new (std::nothrow) CTrigger; }

CTrigger::CTrigger() { allowedActorClasses = "CActor"; }

void CTrigger::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  // Without a script VM the class stays usable from level text, but no natives are exported.
  if (!VM::isInitialized()) return;
  VM::exportClass("CTrigger", "CActor", -1);
  VM::exportNativeFunction("CTrigger", "bool containsActor(@CActor actorToTest = NULL)", containsActor_proxy);
  VM::exportNativeFunction("CTrigger", "void deleteAllActorsInside(String classes)", deleteAllActorsInside_proxy);
  VM::exportNativeFunction("CTrigger", "void enableActorsInsideMe(String classes)", enableActorsInsideMe_proxy);
  VM::exportNativeFunction("CTrigger", "void enableActorsInsideMeNameFilter(String classes, String actorNameFilter)",
                           enableActorsInsideMeNameFilter_proxy);
  VM::exportNativeFunction("CTrigger", "void setMaxHitPoints(float newMaxHitPoints)", setMaxHitPoints_proxy);
  VM::exportNativeFunction("CTrigger",
                           "void hurtActorsInsideMe(String classes, EDamageType damageType, float damageAmount)",
                           hurtActorsInsideMe_proxy);
}

void CTrigger::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CTrigger, shape, eDataType_int, "Shape");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, triggerSize, eDataType_CVector, "Size");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, allowedActorClasses, eDataType_String, "Actor Classes");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, filterBaseName, eDataType_charArray, "Actor name filter wildcard");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, filterHeroExclusive, eDataType_int, "Hero filter");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, filterDeadExclusive, eDataType_int, "Dead filter");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, filterSBSActiveExclusive, eDataType_int, "SBS active filter");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, damageTypes, eDataType_unsigned, "Damage Types");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, damageThreshold, eDataType_int, "Threshold");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, maxHitPoints, eDataType_int, "Max Hit-points");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, causedByEnvironment, eDataType_int,
                         "Caused by environment filter (not from actor)");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, activationType, eDataType_int, "Activation Type");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, onEvent, eDataType_CEventCommand, "On Event");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, risingEdgeEvent, eDataType_CEventCommand, "Rising edge event");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, fallingEdgeEvent, eDataType_CEventCommand, "Falling edge event");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, actorEnterEvent, eDataType_CEventCommand, "Actor enter event");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, actorInsideEvent, eDataType_CEventCommand, "Actor inside event");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, actorLeaveEvent, eDataType_CEventCommand, "Actor leave event");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, actorEnterUpStreamEvent, eDataType_CEventCommand,
                         "Actor enter up-stream event");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, actorEnterDownStreamEvent, eDataType_CEventCommand,
                         "Actor enter down-stream event");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, actorLeaveUpStreamEvent, eDataType_CEventCommand,
                         "Actor leave up-stream event");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, actorLeaveDownStreamEvent, eDataType_CEventCommand,
                         "Actor leave down-stream event");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, target, eDataType_bool, "Is targetable ?");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, oneShot, eDataType_bool, "Is one shot ?");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, onEventPeriod, eDataType_float, "On event period");
  DECLARE_ACTOR_PROPERTY(t, CTrigger, playerFocusDistance, eDataType_float, "Player focus distance");
}

// ---- the volume and the filters -------------------------------------------------------------

int CTrigger::codePoint(const CVector& point) const { return codeVolumePoint(*this, shape, triggerSize, point); }

// Applies none of the originator filters, only the region code of the actor's bounds centre. A
// code of 0 means inside.
bool CTrigger::containsActor(CActor* actor) const { return actor && codePoint(actor->getBoundsCenter()) == 0; }

bool CTrigger::isValidOriginator(CActor* actor) const {
  if (!actor || !actor->isOfType(allowedActorClasses)) return false;
  // A filter of exactly "*" skips the wildcard match. Heroes must pass filterHeroExclusive, where
  // 2 lets anyone through.
  if (__qel_stricmp(filterBaseName, "*") != 0 && !simplePatternMatch(filterBaseName, actor->getName(), false))
    return false;
  const bool hero = isHero(actor);
  if (filterHeroExclusive == 1 && !hero) return false;
  if (filterHeroExclusive == 0 && hero) return false;
  CCharacterBase* character = asCharacter(actor);
  // Actors that are not characters pass the dead and soft-body filters whatever their settings.
  if (!character) return true;
  const int dead = character->getDeadState();
  if (filterDeadExclusive == 1 && dead == 0) return false;
  if (filterDeadExclusive == 0 && dead != 0) return false;
  // Soft-body counts as running only when the character has one and reports it active. For
  // example, filterSBSActiveExclusive 0 rejects a ragdolling character, and 1 rejects a character
  // with no soft body at all.
  const bool softBodyRunning = character->softBody && character->isSoftBodyActive();
  if (filterSBSActiveExclusive == 1 && !softBodyRunning) return false;
  if (filterSBSActiveExclusive == 0 && softBodyRunning) return false;
  return true;
}

bool CTrigger::isSet(const CEventCommand& command) {
  // An unresolved command with an empty name counts as unset. A bound or still-to-be-bound named
  // command counts as set.
  return command.kind() != eEventKind_Nop && !(command.kind() == eEventKind_Unresolved && !command.functionName()[0]);
}

// ---- set-up --------------------------------------------------------------------------------

bool CTrigger::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // Both flags are rebuilt from the activation type on each set-up. Damage triggers get collision
  // so that damage probes reach collideWithMe, and the player look and near types get the enabled
  // flag.
  flags &= ~uint32_t(eFlag_Enabled | eFlag_Collision);
  // The collision type is turned into the contains-actor type before emptyUnusedCallbacks runs, so
  // it keeps its flow-less callbacks like type 1.
  if (activationType == eTriggerActivation_Collision) activationType = eTriggerActivation_ContainsActor;
  if (activationType == eTriggerActivation_Damage) flags |= eFlag_Collision;
  if (activationType == eTriggerActivation_PlayerLooksAt || activationType == eTriggerActivation_PlayerNear)
    flags |= eFlag_Enabled;

  setBoundingBox(volumeBoxFor(triggerSize));
  // The radius reaches the farthest box corner measured from the origin, not from the box centre.
  // For a local box spanning x -5..5, y 0..10 and z -4.5..4.5, the corner is (5, 10, 4.5) and the
  // radius is about 12.05 feet.
  const CVector farCorner(std::fmax(std::fabs(localBox.min.x), std::fabs(localBox.max.x)),
                          std::fmax(std::fabs(localBox.min.y), std::fabs(localBox.max.y)),
                          std::fmax(std::fabs(localBox.min.z), std::fabs(localBox.max.z)));
  boundingRadius = farCorner.length();
  active = false;
  eventTimer = 0.0f;
  // Hit points refill to the integer maximum on every set-up.
  hitPoints = float(maxHitPoints);

  // An empty class expression skips the check. Otherwise an invalid expression fails set-up before
  // any callback is bound.
  if (!allowedActorClasses.isEmpty() && !CEntityClassTypeRegistry::isValidClassTypeExp(allowedActorClasses)) {
    error = "Invalid character in allowedActorClasses string. Only class name and logical operators allowed";
    return false;
  }
  collectCandidates();
  cleanCallbackNames();
  emptyUnusedCallbacks(warnings);

  // Counts named callbacks after trimming and pruning, so a name cleared by emptyUnusedCallbacks
  // does not count. The counts drive the no-events and one-shot warnings.
  int named = 0;
  for (CEventCommand CTrigger::*member : kCallbacks)
    if ((this->*member).functionName()[0]) ++named;
  if (named == 0 && activationType != eTriggerActivation_None) warnings.add(kWarnNoEvents);
  if (named > 1 && oneShot) warnings.add(kWarnOneShotMultiple);
  // A periodic onEvent needs a named onEvent and a trigger that survives its first call. Otherwise
  // the period is zeroed.
  if (!onEvent.functionName()[0] || oneShot) onEventPeriod = 0.0f;
  if (activationType == eTriggerActivation_Damage && damageTypes == 0) warnings.add(kWarnDamageWithoutTypes);
  if (shape == eVolumeShape_Cylinder && activationType == eTriggerActivation_Damage) warnings.add(kWarnCylinderDamage);

  bool result = true;
  for (CEventCommand CTrigger::*member : kCallbacks) {
    // Binding stops at the first callback that fails, leaving error as that command set it. The
    // callbacks after it stay unbound.
    result = (this->*member).setup(error);
    if (!result) return false;
  }
  return result;
}

void CTrigger::collectCandidates() {
  candidateCount = 0;
  // A heroes-only filter, or no game, leaves the list empty. Heroes are never candidates.
  if (filterHeroExclusive == 1 || !gGameBase) return;
  for (CActor* actor = gGameBase->firstActor; actor; actor = actor->nextActor) {
    if (isHero(actor) || !actor->isOfType(allowedActorClasses)) continue;
    // With more than kMaxCandidates matches the list is emptied, not truncated. For example, the
    // 65th match resets candidateCount to 0.
    if (candidateCount == kMaxCandidates) {
      // Too many to check each frame: the surroundings search does it.
      candidateCount = 0;
      return;
    }
    candidates[candidateCount++] = HActor(actor);
  }
}

void CTrigger::cleanCallbackNames() {
  for (CEventCommand CTrigger::*member : kCallbacks) {
    CEventCommand& command = this->*member;
    char buffer[kCallbackNameBytes];
    // Copies at most kCallbackNameBytes - 1 bytes and terminates the copy, so a longer name is
    // cut.
    std::strncpy(buffer, command.functionName(), sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
    const char* start = buffer;
    while (isSpace(*start)) ++start;
    size_t length = std::strlen(start);
    while (length > 0 && isSpace(start[length - 1])) --length;
    while (length > 0 && (start[length - 1] == ';' || isSpace(start[length - 1]))) --length;
    while (length > 0 && isSpace(start[length - 1])) --length;
    // length is at most the buffer's, so cleaned always has room for the terminator.
    char cleaned[kCallbackNameBytes];
    std::memcpy(cleaned, start, length);
    cleaned[length] = '\0';
    command.setData(cleaned);
  }
}

void CTrigger::emptyUnusedCallbacks(CStrList& warnings) {
  CEventCommand* const flow[] = {&actorEnterUpStreamEvent, &actorEnterDownStreamEvent, &actorLeaveUpStreamEvent,
                                 &actorLeaveDownStreamEvent};
  switch (activationType) {
    // Types without sides lose the four flow callbacks. The Collision type needs no case here
    // because setup has already turned it into ContainsActor.
    case eTriggerActivation_ContainsActor:
    case eTriggerActivation_CameraInside:
    case eTriggerActivation_ActorOrCamera:
    case eTriggerActivation_PlayerLooksAt:
    case eTriggerActivation_PlayerNear:
      for (CEventCommand* command : flow) command->setData("");
      break;
    case eTriggerActivation_Flow: {
      bool anyFlow = false;
      for (CEventCommand* command : flow) anyFlow = anyFlow || command->functionName()[0];
      if (!anyFlow) warnings.add(kWarnFlowWithoutFlowEvents);
      break;
    }
    // None, Damage and any unknown type keep only onEvent, without a period. A damage trigger
    // therefore raises onEvent alone.
    default:
      for (CEventCommand CTrigger::*member : kCallbacks)
        if (member != &CTrigger::onEvent) (this->*member).setData("");
      onEventPeriod = 0.0f;
      break;
  }
}

void CTrigger::onEnabled(bool enabled) {
  CActorBase::onEnabled(enabled);
  if (!enabled) return;
  focusedThisFrame = focusedLastFrame = active = false;
  eventTimer = 0.0f;
  // Dropping the candidates after the game loop started sends later frames to the surroundings
  // search. During loading the set-up list survives.
  if (gGameBase && gGameBase->gameLoopRunning) candidateCount = 0;
}

// ---- damage and collision ------------------------------------------------------------------

bool CTrigger::getHurt(SDamageInfo& damage) {
  // The taken byte is cleared before any early return, so a rejected hit also leaves it 0.
  damage.flag292 = 0;   // the record's "taken" byte
  if (activationType != eTriggerActivation_Damage) return false;
  // An all-ones mask accepts every type, including those with no mask bit. Any other mask rejects
  // such types, because their bit is 0.
  if (damageTypes != 0xFFFFFFFFu && !(damageTypes & damageMaskBit(damage.damageType))) return false;
  if (damage.strength < float(damageThreshold)) return false;
  // One hit per attack: a repeat keeps only its continuous part.
  if (gGameBase && !gGameBase->actorDamagedByAttack(this, damage.attackId)) damage.strength = 0.0f;
  if (!CActorBase::getHurt(damage)) return false;
  CActor* source = damage.whoFired.ptr();
  // causedByEnvironment 0 rejects hits without a source, 1 rejects hits with one, and 2 takes
  // both. Sourced hits must also pass the originator filters.
  if (!source && causedByEnvironment == 0) return false;
  if (source && causedByEnvironment == 1) return false;
  if (source && !isValidOriginator(source)) return false;
  // For example, with a maximum of 100, hits of 60 and then 50 leave -10 hit points. That raises
  // onEvent with the source, or with null for the environment, and refills to 100.
  hitPoints -= damage.strength + damage.continuousStrength;
  if (hitPoints <= 0.0f) {
    if (isSet(onEvent)) raise(onEvent, source);
    hitPoints = float(maxHitPoints);
  }
  return true;
}

bool CTrigger::collideWithMe(CCollisionInfo& query) {
  // Only damage triggers answer, and only probes of purposes 2 and 5.
  if (activationType != eTriggerActivation_Damage || (query.purpose != 2 && query.purpose != 5)) return false;
  // The surface is set only around the bounding-box test and then reset, so the query carries it
  // on just for a hit result.
  query.context.surface = 1;
  const bool hit = collideWithMyBoundingBox(query);
  query.context.surface = 0;
  if (hit) query.getResult()->context.surface = 1;
  return hit;
}

void CTrigger::setMaxHitPoints(float newMaxHitPoints) {
  // Truncated toward zero, held to the int range (NaN gives 0).
  float whole = std::trunc(newMaxHitPoints);
  if (!(whole == whole)) whole = 0.0f;
  maxHitPoints = whole >= 2147483648.0f ? INT32_MAX : whole <= -2147483648.0f ? INT32_MIN : int32_t(whole);
  hitPoints = newMaxHitPoints;
}

// ---- the actors inside ---------------------------------------------------------------------

void CTrigger::hurtActorsInsideMe(const char* classes, int damageType, float amount) {
  if (!gPortalSet) return;
  CActor* found[kMaxActorsInsideSearch];
  // The search is a sphere of boundingRadius around pos, capped at kMaxActorsInsideSearch results.
  // Each found actor must then have its bounds centre inside the volume.
  const int count = gPortalSet->findActorsInVicinity(pos, boundingRadius, found, kMaxActorsInsideSearch, classes,
                                                     0xFFFFFFFFu);
  SDamageInfo damage;
  damage.damageType = damageType;
  damage.strength = amount;
  damage.whoFired = HActor(this);
  // The same record is passed to each actor in turn, so any change one getHurt makes to it is seen
  // by the next actor.
  for (int i = 0; i < count; ++i)
    if (found[i] != this && codePoint(found[i]->getBoundsCenter()) == 0) found[i]->getHurt(damage);
}

void CTrigger::deleteActorsInsideMe(const char* classes) {
  if (!gPortalSet) return;
  CActor* found[kMaxActorsInsideSearch];
  const int count = gPortalSet->findActorsInVicinity(pos, boundingRadius, found, kMaxActorsInsideSearch, classes,
                                                     0xFFFFFFFFu);
  for (int i = 0; i < count; ++i)
    if (found[i] != this && codePoint(found[i]->getBoundsCenter()) == 0) found[i]->enable(false);
}

void CTrigger::enableActorsInsideMe(const char* classes, const char* nameFilter) {
  if (!gGameBase) return;
  const bool filtered = nameFilter && nameFilter[0];
  // Walks every actor of the level, not a vicinity search. Only disabled actors, other than the
  // trigger, that match the classes are considered. A null class string is passed on as "".
  for (CActor* actor = gGameBase->firstActor; actor;) {
    // The next link is read before enable runs on the current actor.
    CActor* next = actor->nextActor;
    if (actor != this && !actor->isEnabled() && actor->isOfType(classes ? classes : "") &&
        codePoint(actor->getBoundsCenter()) == 0 &&
        (!filtered || simplePatternMatch(nameFilter, actor->getName(), false)))
      actor->enable(true);
    actor = next;
  }
}

// ---- callbacks -----------------------------------------------------------------------------

void CTrigger::callEventCommandPassingThis(const CEventCommand& command) {
  // An unset command does nothing, so a one-shot trigger stays enabled. A set command disables a
  // one-shot trigger only after it returns.
  if (!isSet(command)) return;
  CActorBase::callEventCommandPassingThis(command);
  if (oneShot) enable(false);
}

void CTrigger::raise(const CEventCommand& command, CActor* actor) {
  if (!isSet(command)) return;
  // Disabling before the call means the callback sees the trigger already disabled.
  if (oneShot) enable(false);
  uint8_t frame[8];
  // The 8-byte frame matches the two-handle callbacks: the trigger's reference at 0 and the
  // actor's at 4, with 0 for no actor.
  setFrameInt(frame, 0, int32_t(scriptReference()));
  setFrameInt(frame, 4, int32_t(actor ? actor->scriptReference() : 0));
  const_cast<CEventCommand&>(command).call(frame, sizeof frame, nullptr);
}

// ---- saved state and aim points ------------------------------------------------------------

int CTrigger::getSaveStateSize() { return CActorBase::getSaveStateSize() + kEnabledStateBytes; }

void CTrigger::saveState(COutStream& out) {
  CActorBase::saveState(out);
  // The enabled byte follows the base record, and loadState reads it back in the same order.
  // getSaveStateSize counts it as kEnabledStateBytes.
  saveEnabledState(out, *this);
}

bool CTrigger::loadState(CInStream& in, String& error) {
  if (!CActorBase::loadState(in, error)) return false;
  return loadEnabledState(in, *this, "CTrigger::loadState - error reading bIsEnabled", error);
}

int CTrigger::getAimPointList(CVector* points) {
  // A null array only queries the count, which is always 1.
  if (points) points[0] = localBox.center();
  return 1;
}
