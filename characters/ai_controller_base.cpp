/*
 * Goal selection, script commands, debug text and the behaviour of each goal type for one AI
 * controller. The controller keeps its goals sorted from highest to lowest priority. While
 * commandLevel is 0, processGoals runs the most desirable goal; setCommand forces a goal at level
 * 1 or 2, and clearCommand and slamToIdleGoal fall back to the last, lowest-priority goal. Goals
 * steer the character through the controller's passNearPoint, stop and atDest calls and through
 * the character's movement flags.
 */
#include "characters/ai_controller_base.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "characters/character.h"
#include "characters/flight_controller.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/string_utils.h"
#include "core/tweak_table.h"
#include "framework/game_base.h"
#include "framework/script_vm.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"

bool sGVarRenderDebugAiNavigationPathFlag = false;
bool sGVarRenderDebugAuNavigationObstacleAvoidanceFlag = false;
bool sGVarRenderDebugAiGraphicsFlag = false;
bool sGVarRenderDebugAiNameFlag = false;
bool sGVarRenderDebugAiPhysicalFlag = false;
bool sGVarRenderDebugAiGoalsFlag = false;
bool sGVarRenderDebugAiCombatDataFlag = false;
bool sGVarRenderDebugAiCombatVolumeFlag = false;
bool sGVarRenderDebugAiNavigationDataFlag = false;
float sGVarObstacleAvoidanceDist = 2.0f;

void insertBaseAIGVars() {
  gGVars.insertBool("Base AI", "Render NavMesh Path", &sGVarRenderDebugAiNavigationPathFlag);
  gGVars.insertBool("Base AI", "Render Full Obstacle Avoidance", &sGVarRenderDebugAuNavigationObstacleAvoidanceFlag);
}

// Gives scripts ECommandPosture and its three values under the same names they have here.
void AIGlobals::initClass() {
  VelmorVirtualMachine::exportEnum("ECommandPosture");
  VelmorVirtualMachine::exportEnumValue("ECommandPosture", "eCommandPostureStand", eCommandPostureStand);
  VelmorVirtualMachine::exportEnumValue("ECommandPosture", "eCommandPostureCrouch", eCommandPostureCrouch);
  VelmorVirtualMachine::exportEnumValue("ECommandPosture", "eCommandPostureProne", eCommandPostureProne);
}

// ---- debug text -------------------------------------------------------------------------------

namespace {
constexpr float kDebugLineHeight = 10.0f;   // pixels between the debug display's lines
}

void SAIDebugText::add(uint32_t colour, const char* format, ...) {
  CDisplayListPrim_Text3DPos prim;
  prim.setDefaults();
  prim.kind = ePrimText3DPos;
  prim.colour = colour;
  prim.shadowColour = 0xFF000000u;
  prim.position = anchor;
  // Each call draws its text below the lines already written, 10 pixels per line.
  prim.yOffset = kDebugLineHeight * float(lines);
  va_list args;
  va_start(args, format);
  std::vsnprintf(prim.text, sizeof prim.text, format, args);
  va_end(args);
  // Every newline counts as a line, and text that is empty or does not end in a newline counts one
  // more: "a\nb" advances 2 lines, "x\n" advances 1.
  for (const char* p = prim.text; *p; ++p)
    if (*p == '\n') ++lines;
  if (!prim.text[0] || prim.text[std::strlen(prim.text) - 1] != '\n') ++lines;
  list->addPrim2D(reinterpret_cast<const CDisplayListPrim*>(&prim), kPrimLayer);
}

// ---- controller ---------------------------------------------------------------------------------

CAiControllerBase::CAiControllerBase(CCharacter* owner) : character(owner) {}

CAiControllerBase::~CAiControllerBase() {
  // The controller owns its goals and deletes them.
  for (int i = 0; i < goals.n(); ++i) delete goals[i];
  goals.n(0);
}

// The goal goes in before the first goal of strictly lower priority, so the list stays sorted from
// high to low and equal priorities keep their arrival order.
void CAiControllerBase::insertGoal(CAIGoal* goal) {
  const float priority = goal->getPriority();
  int at = goals.n();
  for (int i = 0; i < goals.n(); ++i) {
    if (goals[i]->getPriority() < priority) {
      at = i;
      break;
    }
  }
  const int count = goals.n();
  goals.n(count + 1);
  for (int i = count; i > at; --i) goals[i] = goals[i - 1];
  goals[at] = goal;
}

void CAiControllerBase::setup() {
  commandLevel = 0;
  // Only missing types are created. Tracing an empty list: Idle 1.0 gives [Idle]; Follow 3.0 gives
  // [Follow, Idle]; GoTo 3.0 gives [Follow, GoTo, Idle]; Patrol 1.2 gives [Follow, GoTo, Patrol,
  // Idle]. currentGoal ends at 3, which is Idle, and enter is not called on it.
  for (int type = eGoalIdle; type <= eGoalPatrol; ++type) {
    if (findGoal(type)) continue;
    CAIGoal* goal = createNewGoal(type);
    if (!goal) continue;
    insertGoal(goal);
    currentGoal = goals.n() - 1;
  }
  lookAtActor = nullptr;
  lookAtPoint.zero();
  lookAtPriority = 0;
}

CAIGoal* CAiControllerBase::createNewGoal(int type) {
  // Unknown types yield null, and setup skips them.
  switch (type) {
    case eGoalIdle: return new CIdleGoal(this, character);
    case eGoalFollowActor: return new CFollowActorGoal(this, character);
    case eGoalGoToPoint: return new CGoToPointGoal(this, character);
    case eGoalPatrol: return new CPatrolGoal(this, character);
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "CAiControllerBase::createNewGoal - invalid goal type %d.", type);
      return nullptr;
    }
  }
}

CAIGoal* CAiControllerBase::findGoal(int type) const {
  // Returns the first goal of that type; null entries are skipped.
  for (int i = 0; i < goals.n(); ++i)
    if (goals[i] && goals[i]->type == type) return goals[i];
  return nullptr;
}

bool CAiControllerBase::isInGoal(int type) const {
  const CAIGoal* goal = getCurrentGoal();
  return goal && goal->type == type;
}

void CAiControllerBase::process(float dt) {
  // A paused controller or the freeze cheat skips the whole frame.
  if (paused) return;
  if (gGameBase && gGameBase->cheatFlags[kCheatFreezeAI]) return;
  // Order matters: the goals pick a destination (unless a script has control), then navigation
  // updates the path, and only then is movement written from it.
  if (!scriptControl) processGoals(dt);
  processNavigation(dt);
  if (isFlying()) {
    if (flightController) flightController->process(dt);
  } else if (pathStatus == ePathInRoute) {
    computeMovementFromPathFind(dt, (character->movementFlags & CCharacter::kMoveStrafe) != 0);
  } else {
    // A walking character that is not in route has its movement requests cleared, so it stands.
    character->receivedMovementRequest.zero();
    character->desiredMoveDir.zero();
    character->filterWalkRunPct(dt);
  }
}

void CAiControllerBase::processGoals(float dt) {
  // A goal is chosen only while no command holds; at level 1 or 2 the current goal simply keeps
  // running.
  if (commandLevel == 0) {
    int best = -1;
    float bestDesirability = 0.0f;
    for (int i = 0; i < goals.n(); ++i) {
      const float d = goals[i]->getDesirability();
      // Strict ">" means a goal needs desirability above 0 to win, and ties go to the earlier,
      // higher-priority index: Follow and GoTo both at 3.0 gives Follow at index 0.
      if (d > bestDesirability) {
        bestDesirability = d;
        best = i;
      }
    }
    if (best < 0) return;
    // On a switch the old goal leaves and the new one enters; the new goal's process first runs on
    // the next frame.
    if (best != currentGoal) {
      if (CAIGoal* old = getCurrentGoal()) old->leave();
      currentGoal = best;
      goals[best]->enter();
      commandLevel = 0;
      return;
    }
  }
  if (CAIGoal* goal = getCurrentGoal()) goal->process(dt);
}

void CAiControllerBase::setCommand(const SCommand& c) {
  int index = -1;
  // The last goal of the commanded type wins; index stays -1 when there is none.
  for (int i = 0; i < goals.n(); ++i)
    if (goals[i]->type == c.type) index = i;
  // The level is 2 when the command changes goal or carries commandFlag, and 1 otherwise. The goal
  // is switched in only if it exists and the held level is not higher. Example: while holding
  // level 2, repeating the current goal without the flag gives level 1, so its values change but
  // it is not re-entered.
  const int level = index != currentGoal || c.commandFlag ? 2 : 1;
  const bool switching = index >= 0 && commandLevel <= level;
  // The old goal leaves before the command's values are stored: a goal
  // commanded again with the flag would otherwise clear the target or the
  // destination actor it was just given.
  if (switching)
    if (CAIGoal* old = getCurrentGoal()) old->leave();
  // Values go into the goal of that type even when no switch happens.
  if (c.type == eGoalFollowActor) {
    if (auto* follow = static_cast<CFollowActorGoal*>(findGoal(eGoalFollowActor))) {
      follow->target = c.target;
      follow->xOffset = c.xOffset;
      follow->zOffset = c.zOffset;
      follow->posture = c.posture;
      follow->run = c.run;
    }
  } else if (c.type == eGoalGoToPoint) {
    if (auto* go = static_cast<CGoToPointGoal*>(findGoal(eGoalGoToPoint))) {
      go->destActor = c.target;
      if (c.target) {
        go->point = c.target->pos;
        go->orientation = c.target->orient;
      } else {
        go->point = c.wDest;
        go->orientation = c.orient;
      }
      go->arrivalTolerance = c.atDestTol;
      go->runDistTolerance = c.runDistTol;
      go->posture = c.posture;
      // facingTol arrives in degrees and is stored in radians: 10 becomes about 0.1745.
      go->facingTolerance = c.facingTol * kDegreesToRadians;
    }
  }
  if (!switching) return;
  currentGoal = index;
  // A goal commanded again is re-entered after leaving, so enter runs once more with the new
  // values.
  goals[index]->enter();
  commandLevel = level;
}

void CAiControllerBase::clearCommand(bool force, const char*) {
  // A level-2 command survives an unforced clear; levels 0 and 1 fall back to the last goal.
  if (commandLevel == 2 && !force) return;
  slamToIdleGoal(nullptr);
}

void CAiControllerBase::slamToIdleGoal(const char*) {
  commandLevel = 0;
  if (CAIGoal* old = getCurrentGoal()) old->leave();
  if (goals.n() == 0) {
    currentGoal = -1;
    return;
  }
  // The last goal has the lowest priority, which after setup is Idle.
  currentGoal = goals.n() - 1;
  goals[currentGoal]->enter();
}

void CAiControllerBase::removeAllGoals() {
  for (int i = 0; i < goals.n(); ++i) delete goals[i];
  goals.n(0);
  // The storage is freed, then a fresh Idle goal becomes current at index 0 without enter being
  // called.
  goals.allocate(0);
  currentGoal = -1;
  insertGoal(createNewGoal(eGoalIdle));
  currentGoal = 0;
}

bool CAiControllerBase::setFollowActor(CActor* actor) {
  auto* follow = static_cast<CFollowActorGoal*>(findGoal(eGoalFollowActor));
  if (!follow) return false;
  follow->target = actor;
  return true;
}

int CAiControllerBase::getPatrolCandidates(CActor**, int) { return 0; }

bool CAiControllerBase::setupPatrolRoute(const char* route) {
  auto* patrol = static_cast<CPatrolGoal*>(findGoal(eGoalPatrol));
  if (!patrol) return false;
  // The field holds 31 characters and the terminator: a longer name is cut.
  std::snprintf(patrol->routeName, sizeof patrol->routeName, "%s", route ? route : "");
  CActor* candidates[256];
  // This class supplies no candidates, so the list comes out empty and the result is false unless
  // an override provides actors.
  const int count = getPatrolCandidates(candidates, 256);
  return patrol->buildPatrolList(candidates, count);
}

void CAiControllerBase::updateTimers(float dt) {
  for (int i = 0; i < goals.n(); ++i) goals[i]->updateTimers(dt);
  // Timers stop at zero. paused clears as soon as pauseTimer is zero after this frame's decrement,
  // so a pause lasts only while pauseTimer stays above zero.
  pauseTimer = std::fmax(pauseTimer - dt, 0.0f);
  if (pauseTimer <= 0.0f) paused = 0;
  stuckTimer = std::fmax(stuckTimer - dt, 0.0f);
}

// ---- debug display ------------------------------------------------------------------------------

void CAiControllerBase::addDebugToDisplayList(CDisplayList& list) {
  // The first hero never gets debug text.
  if (!character || (gHeroCount > 0 && gHeroList[0] == character)) return;
  const bool any = sGVarRenderDebugAiGraphicsFlag || sGVarRenderDebugAiNameFlag || sGVarRenderDebugAiPhysicalFlag ||
                   sGVarRenderDebugAiGoalsFlag || sGVarRenderDebugAiCombatDataFlag ||
                   sGVarRenderDebugAiCombatVolumeFlag || sGVarRenderDebugAiNavigationDataFlag ||
                   sGVarRenderDebugAiNavigationPathFlag || sGVarRenderDebugAuNavigationObstacleAvoidanceFlag;
  if (!any) return;
  // Text is anchored 1 ft above the top of the character's capsule.
  SAIDebugText text{&list, character->pos + CVector(0, character->getCapsuleHeight() + 1.0f, 0)};
  const uint32_t white = 0xFFFFFFFFu;
  if (sGVarRenderDebugAiNameFlag) text.add(white, "%s\n", character->getName());
  if (sGVarRenderDebugAiPhysicalFlag) {
    const CVector& p = character->pos;
    const CEulerAngles& o = character->orient;
    text.add(white, "Pos: %.0f, %.0f, %.0f\n", p.x, p.y, p.z);
    // 57.29578 converts radians to degrees.
    text.add(white, "OrientPHB: %.0f, %.0f, %.0f\n", o.pitch * 57.29578f, o.heading * 57.29578f,
             o.bank * 57.29578f);
    const char* animation = character->modelInstance.getCurrentAnimationName(0);
    text.add(white, "Animation: %s\n", animation ? animation : "");
    if (lookAtActor) text.add(white, "Look at: %s\n", lookAtActor->getName());
    if (lookAtPriority > 0) {
      text.add(white, "WLookAtPoint: %.0f, %.0f, %.0f\n", lookAtPoint.x, lookAtPoint.y, lookAtPoint.z);
      // Priorities 1 to 4 are named; any other positive value prints the error line.
      switch (lookAtPriority) {
        case 1: text.add(white, "Priority: Computed Ambient\n"); break;
        case 2: text.add(white, "Priority: Combat\n"); break;
        case 3: text.add(white, "Priority: Interaction\n"); break;
        case 4: text.add(white, "Priority: Script Overide\n"); break;
        default: text.add(white, "Priority: !!!ERROR!!!\n"); break;
      }
    }
  }
  if (sGVarRenderDebugAiGoalsFlag)
    if (CAIGoal* goal = getCurrentGoal()) goal->addDebugToDisplayList(text);
  // Any of the three navigation switches hands off to the navigation debug display.
  if (sGVarRenderDebugAiNavigationDataFlag || sGVarRenderDebugAiNavigationPathFlag ||
      sGVarRenderDebugAuNavigationObstacleAvoidanceFlag)
    addDebugNavigationToDisplayList(list, text);
}

void CAIGoal::addDebugToDisplayList(SAIDebugText& text) { text.add(getPropertyColor(), "%s\n", getName()); }

void CPatrolGoal::addDebugToDisplayList(SAIDebugText& text) {
  CAIGoal::addDebugToDisplayList(text);
  const uint32_t colour = getPropertyColor();
  // Status 2 also shows the ambient timer; any status other than 1 or 2 prints "NO POINT".
  switch (status) {
    case 1: text.add(colour, "Status - EnRoute\n"); break;
    case 2:
      text.add(colour, "Status - At Point\n");
      text.add(colour, "Ambient Timer - %f\n", ambientTimer);
      break;
    default: text.add(colour, "Status - NO POINT\n"); break;
  }
}

// ---- goals --------------------------------------------------------------------------------------

void CAIGoal::notifyPathfindFailed(ESolveStatus status) {
  CCharacter* c = character;
  // Without a start polygon, the character heads for the nearest mesh point within 20 ft of
  // itself, in any component. Without a goal polygon, it heads for the nearest point to the
  // destination within its own component, keeping its arrival radius and setting waypoint. If no
  // polygon is found, nothing changes.
  if (status == eSolveNoStartPoly || status == eSolveNoPolys) {
    SNavPoly* poly = nullptr;
    CVector closest;
    gNavMesh->findClosestPoly(c->pos, kMaxSearchDist, -1, &poly, &closest, owner->terrainMask, false, nullptr,
                              nullptr);
    if (!poly) return;
    owner->passNearPoint(closest, 1.0f, false, "CAIGoal::notifyPathfindFailed");
    owner->pathStatus = ePathInRoute;
  } else if (status == eSolveNoGoalPoly) {
    const int component = owner->getComponent(false);
    SNavPoly* poly = nullptr;
    CVector closest;
    gNavMesh->findClosestPoly(owner->destination, kMaxSearchDist, component, &poly, &closest, owner->terrainMask,
                              false, nullptr, nullptr);
    if (!poly) return;
    owner->passNearPoint(closest, owner->arrivalRadius, false, "CAIGoal::notifyPathfindFailed");
    owner->waypoint = closest;
    owner->pathStatus = ePathInRoute;
  }
}

void CIdleGoal::enter() {
  // Idle holds still (navigation mode 2) and stops; leave restores path following (mode 0) and
  // zeroes the idle timer.
  owner->navigationMode = 2;
  owner->stop("CIdleGoal::enter");
}

void CIdleGoal::leave() {
  idleTimer = 0.0f;
  owner->navigationMode = 0;
}

void CIdleGoal::updateTimers(float dt) { idleTimer = std::fmax(idleTimer - dt, 0.0f); }

void CFollowActorGoal::enter() { character->followingActor = true; }

void CFollowActorGoal::leave() {
  character->followingActor = false;
  // Dropping the target on leave brings the goal's desirability down to 0.
  target = nullptr;
}

void CFollowActorGoal::process(float) {
  CVector point = character->pos;
  if (target) {
    // The goal point is the target's position plus the offset turned into the target's frame.
    point = target->pos + target->rotation.xformB2I(CVector(xOffset, 0.0f, zOffset));
    const float keptHeight = point.y;
    SNavPoly* own = nullptr;
    // This search uses CAIGoal::kMaxSearchDist (20 ft). The unqualified kMaxSearchDist below
    // resolves to this class's 50 ft and is limited to the character's component, or to any
    // component when no polygon of its own was found.
    gNavMesh->findClosestPoly(character->pos, CAIGoal::kMaxSearchDist, -1, &own, nullptr, owner->terrainMask, false,
                              nullptr, nullptr);
    SNavPoly* poly = nullptr;
    CVector closest;
    gNavMesh->findClosestPoly(point, kMaxSearchDist, own ? own->component : -1, &poly, &closest, owner->terrainMask,
                              false, nullptr, nullptr);
    if (poly) {
      // The point is moved inside the polygon by the character's collision radius; with
      // terrainMask 2 the point keeps its height from before that search.
      point = gNavMesh->embedPointInPoly(closest, poly, character->getCollisionRadius(), false);
      if (owner->terrainMask == 2) point.y = keptHeight;
    }
  }
  // Without a target the character passes near its own position and so stays where it is.
  owner->passNearPoint(point, 1.0f, false, "CFollowActorGoal::process");
  if (!run) character->movementFlags |= CCharacter::kMoveWalk;
}

void CGoToPointGoal::enter() {
  owner->passNearPoint(point, arrivalTolerance, false, "CGoToPointGoal::enter");
  // pending is set only when there is no destActor; either one makes desirability 3.
  if (!destActor) pending = true;
}

void CGoToPointGoal::leave() {
  destActor = nullptr;
  pending = false;
}

void CGoToPointGoal::process(float) {
  if (!owner->atDest()) {
    character->movementFlags |= CCharacter::kMoveStrafe;
    // 0.01745 rad is one degree.
    character->rotateToFace(owner->destination, 0.01745f);
  } else {
    const float difference = wrapPi(orientation.heading - character->orient.heading);
    // Written with negations, so a tolerance of 1e30 or more, or NaN in either value, counts as
    // faced. Example: with tolerance 0.1745, a difference of 0.3 turns and a difference of 0.1
    // finishes.
    const bool faced = !(facingTolerance < 1.0e30f) || !(std::fabs(difference) > facingTolerance);
    if (!faced) {
      // With no positive turnRate nothing more happens this frame. Otherwise the turn step is
      // clamped to turnRate, the input is scaled into [-1, 1], and turnRate is set to 0.
      if (!(character->turnRate > 0.0f)) return;
      character->deltaHeading = clampAngularDisplacement(difference, character->turnRate);
      character->turnInput = std::clamp(character->deltaHeading / character->turnRate, -1.0f, 1.0f);
      character->turnRate = 0.0f;
    } else {
      // On arrival the command is released and the reach event fires with the destination actor's
      // name, or "bogus" when there is none.
      owner->commandLevel = 0;
      CActor* dest = destActor;
      character->callEventCommandPassingThisAndDestName(character->reachDestEvent, dest ? dest->getName() : "bogus");
      // destActor is cleared only if the event did not set a new one.
      if (destActor == dest) destActor = nullptr;
      pending = false;
      return;
    }
  }
  // Within runDistTolerance of the point the character walks instead of running.
  if ((character->pos - point).length() < runDistTolerance) character->movementFlags |= CCharacter::kMoveWalk;
}

void CGoToPointGoal::notifyPathfindFailed(EPathfindingResult result) {
  // Only ePathFailed is handled here, by making the character's own position the destination.
  if (result == ePathFailed)
    owner->passNearPoint(character->pos, 1.0f, false, "CGoToPointGoal::notifyPathfindFailed");
}

void CPatrolGoal::enter() {
  owner->stop("CPatrolGoal::setPointToStartFrom");
  // The meander parameters are set only for a flying character.
  if (owner->flightController) {
    owner->flightController->meanderParameters[0] = 10.0f;
    owner->flightController->meanderParameters[1] = 20.0f;
  }
}

void CPatrolGoal::updateTimers(float dt) { ambientTimer = std::fmax(ambientTimer - dt, 0.0f); }

void CPatrolGoal::process(float) {
  if (owner->atDest()) {
    // Reaching a point while en route switches to status 2 with the timer at zero, so the next
    // point comes on a later frame. Status 0 or 2 moves on once the timer is spent and points
    // exist.
    if (status == 1) {
      ambientTimer = 0.0f;
      status = 2;
    } else if (ambientTimer <= 0.0f && pointCount > 0) {
      const CVector next = getNextPointToWalkTo();
      owner->passNearPoint(next, passDistance, false, "CPatrolGoal::process");
      // points[currentPoint] is the point getNextPointToWalkTo just advanced to.
      if (owner->flightController) owner->flightController->faceActor(points[currentPoint]);
      status = 1;
    }
  }
  // A patrolling character always walks.
  character->movementFlags |= CCharacter::kMoveWalk;
}

CVector CPatrolGoal::getNextPointToWalkTo() {
  if (pointCount <= 0) return character->pos;
  // Starting from -1 with 3 points, the order is 0, 1, 2, 0 and so on.
  ++currentPoint;
  if (currentPoint >= pointCount) currentPoint = 0;
  return points[currentPoint]->pos;
}

bool CPatrolGoal::buildPatrolList(CActor* const* candidates, int candidateCount) {
  for (CActor*& p : points) p = nullptr;
  pointCount = 0;
  currentPoint = -1;
  // The first 10 matches in candidate order are kept, then sorted by name with strcmp.
  for (int i = 0; i < candidateCount && pointCount < kMaxPoints; ++i) {
    CActor* a = candidates[i];
    if (a && simplePatternMatch(routeName, a->getName(), false)) points[pointCount++] = a;
  }
  std::sort(points, points + pointCount,
            [](const CActor* a, const CActor* b) { return std::strcmp(a->getName(), b->getName()) < 0; });
  return pointCount > 0;
}
