// The controller's navigation: plans a path on the navigation mesh, keeps its
// start tidy, bends the waypoint around obstacles, shoves small physics
// objects out of the way when the character is stuck behind them, and turns
// the waypoint into the character's turn and forward inputs and velocity.

#include <cfloat>
#include <cmath>
#include <cstdio>

#include "characters/physics_object.h"
#include "characters/ai_controller_base.h"
#include "characters/character.h"
#include "characters/flight_controller.h"
#include "collision/collide_main.h"
#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "framework/game_base.h"
#include "framework/damage_info.h"
#include "physics/rigid_body.h"
#include "render/debug_draw_tools.h"
#include "render/display_list.h"
#include "render/display_list_prim.h"
#include "world/nav_obsavoid.h"
#include "world/portal.h"

namespace {

constexpr float kPi4 = 0.7853982f;
constexpr float kPi2 = 1.570796f;
constexpr float kReplanDistSq = 25.0f;        // feet^2 the destination may move before a new plan
constexpr float kSeparationRange = 3.0f;      // feet
constexpr float kSeparationForce = 10.0f;
constexpr float kProbeRadius = 1.9f;
constexpr float kProbeTurn = 1.309f;          // radians (75 degrees)
constexpr float kGridResolveDist = 64.0f;     // feet from the last grid solve
constexpr int kShoveDamageType = 107;

float horizontalDistance(const CVector& a, const CVector& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return std::sqrt(dx * dx + dz * dz);
}

}  // namespace

// Casts a ray from one foot above the point to ten feet below it, ignoring every actor, and moves
// the point's height to the last hit reported; with no portal set or no hit, the point stays as it
// is.
void CAiControllerBase::dropToGround(CVector& point) {
  if (!gPortalSet) return;
  CCollisionInfo ray;
  ray.setupRay(point + CVector(0, 1.0f, 0), point - CVector(0, 10.0f, 0));
  ray.ignoreAllActors();
  if (gPortalSet->collisionDetection(ray) && ray.getResultCount() > 0)
    point.y = ray.results[ray.getResultCount() - 1].position.y;
}

void CAiControllerBase::setDesiredDestination(const CVector& point) {
  // The trip start is reset only for a new point, so calling again with the same destination keeps
  // the original start while still forcing a fresh path attempt and a grid solve.
  if (point != destination) tripStart = character->pos;
  newDestination = true;
  destination = point;
  pathStatus = ePathNotTried;
  gridDirty = true;
}

void CAiControllerBase::passNearPoint(const CVector& point, float radius, bool, const char*) {
  setDesiredDestination(point);
  arrivalRadius = radius;
  // Grounded destinations are snapped to the floor so that arrival and path queries compare
  // against walkable height.
  if (!isFlying()) dropToGround(destination);
}

// Makes the current position the destination and marks the path complete, so processNavigation
// returns at once on later frames until a new destination is set.
void CAiControllerBase::stop(const char*) {
  destination = character->pos;
  arrivalRadius = 1.0f;
  pathStatus = ePathComplete;
  newDestination = false;
  if (isFlying()) {
    flightStopRequested = 1;
    if (flightController) flightController->stop(true);
  } else {
    dropToGround(destination);
  }
}

// Grounded characters count as arrived when the path is complete, or when no path was tried and
// the destination is exactly the current position. Flying ones defer to the flight controller's
// own state and arrival flag, with an arrival-radius distance check as a last test.
bool CAiControllerBase::atDest() {
  if (!flightController || !isFlying()) {
    if (pathStatus == ePathComplete) return true;
    return pathStatus == ePathNotTried && destination == character->pos;
  }
  if (flightController->state == 0) return true;
  if (navigationMode == 0 && waypoint != destination) return false;
  if (flightController->arrived) return true;
  return flightController->state == 3 && (character->pos - destination).length() < arrivalRadius;
}

void CAiControllerBase::setActorToFace(CActor* actor) {
  actorToFace = actor;
  if (isFlying() && flightController) flightController->faceActor(actor);
}

bool CAiControllerBase::determinePathFindValidity(const CVector& point, bool flying) {
  // The negated range test also rejects NaN coordinates, because every comparison with NaN is
  // false.
  for (int i = 0; i < 3; ++i)
    if (!(point[i] >= -32767.0f && point[i] <= 32767.0f)) return false;
  // Method 0 runs a status-only solve into the shared pathQuery, which resets the plan the
  // per-frame code follows. Method 1 is always accepted, and any other method is rejected.
  if (navigationMethod == 0) {
    SNavMeshPathQuery& q = pathQuery;
    q.setDefaults();
    for (CVector& p : q.pathPoints) p.zero();
    q.mode = 0;
    q.start = character->pos;
    q.goal = point;
    q.statusOnly = true;
    q.closestPolyInfo.altitudeMode = flying;
    q.closestPolyInfo.terrainMask = terrainMask;
    q.maximumRouteLength = 0.0f;
    gNavMesh->solve(&q);
    return q.status == eSolveSuccess;
  }
  return navigationMethod == 1;
}

// Returns -1 when the solve fails, and callers compare against that exact value. Altitude mode is
// derived from terrainMask being 2 rather than from isFlying().
float CAiControllerBase::getPathLength(const CVector& from, const CVector& to) {
  SNavMeshPathQuery q;
  q.mode = 0;
  q.start = from;
  q.goal = to;
  q.statusOnly = false;
  q.closestPolyInfo.altitudeMode = terrainMask == 2;
  q.closestPolyInfo.terrainMask = terrainMask;
  q.desiredRadius = 0.0f;
  q.minimumRadius = 0.0f;
  q.maximumRouteLength = 0.0f;
  gNavMesh->solve(&q);
  if (q.status != eSolveSuccess) return -1.0f;
  return q.computePathLength();
}

int CAiControllerBase::getComponent(bool altitudeMode) {
  SNavPoly* poly = nullptr;
  gNavMesh->findClosestPoly(character->pos, kComponentSearchDist, -1, &poly, nullptr, terrainMask, altitudeMode,
                            nullptr, nullptr);
  return poly ? poly->component : -1;
}

bool CAiControllerBase::getWLookAtPos(CVector& point) {
  if (!hasWLookAt) {
    point.zero();
    return false;
  }
  point = wLookAtPoint;
  return true;
}

// ---- per frame ----------------------------------------------------------------------------------

void CAiControllerBase::processNavigation(float dt) {
  // A completed path costs nothing per frame; only setDesiredDestination, passNearPoint or the
  // mesh code move the status out of complete.
  if (pathStatus == ePathComplete) return;
  // Mode 1 steers straight at the destination and checks only straight-line distance against the
  // arrival radius. Mode 2 leaves navigation entirely to other code.
  if (navigationMode == 1) {
    waypoint = destination;
    if ((character->pos - destination).length() <= arrivalRadius) {
      pathStatus = ePathComplete;
      newDestination = false;
    } else {
      pathStatus = ePathInRoute;
    }
    return;
  }
  if (navigationMode == 2) return;
  if (navigationMode == 0 && navigationMethod == 0) processNavMeshNavigation(dt);
}

void CAiControllerBase::processNavMeshNavigation(float) {
  SNavInfo info;
  info.character = character;
  info.destination = destination;
  info.arrivalRadius = arrivalRadius;
  info.strafe = (character->movementFlags & CCharacter::kMoveStrafe) != 0;
  info.flying = isFlying();
  // Arrival is judged by the mesh route length, not straight distance, so a target just behind a
  // wall is not reached early. A failed length (-1) never counts as arrival.
  const float length = getPathLength(character->pos, destination);
  if (length != -1.0f && length <= arrivalRadius) {
    waypoint = destination;
    // The goal is told once, on the frame the status first becomes complete.
    if (pathStatus != ePathComplete)
      if (CAIGoal* goal = getCurrentGoal()) goal->notifyDestinationReached();
    pathStatus = ePathComplete;
    newDestination = false;
    return;
  }
  pathStatus = processNavMesh(info);
  // On failure the waypoint and destination are left unchanged, so the character keeps its
  // previous heading.
  if (pathStatus == ePathFailed) {
    steeringPoint = info.nextWaypoint;
    return;
  }
  // A blocked result tries to shove the obstacle and is then treated as still in route, so the
  // character keeps pressing toward the steering point.
  if (pathStatus == ePathBlocked) {
    if (obstacle) shoveObstacle();
    steeringPoint = info.nextWaypoint;
    pathStatus = ePathInRoute;
  }
  waypoint = info.nextWaypoint;
  destination = info.destination;
}

int CAiControllerBase::processNavMesh(SNavInfo& info) {
  // 25 is 5 squared, so the plan survives until the destination drifts more than five feet from
  // where it was planned.
  if ((info.destination - plannedDestination).lengthSq() > kReplanDistSq) pathValid = false;
  SNavMeshPathQuery& q = pathQuery;
  if (!pathValid) {
    q.setDefaults();
    for (CVector& p : q.pathPoints) p.zero();
    q.pathPointCount = 0;
    q.mode = 0;
    q.closestPolyInfo.terrainMask = terrainMask;
    q.start = character->pos;
    const float r = character->getCollisionRadius();
    q.desiredRadius = r;
    // The minimum radius is one and a half times the collision radius; for example, a radius of 2
    // asks for at least 3 feet of clearance.
    q.minimumRadius = r + 0.5f * r;
    q.maximumRouteLength = 16.0f;
    if (!isFlying()) dropToGround(q.start);
    q.goal = info.destination;
    q.closestPolyInfo.altitudeMode = info.flying;
    gNavMesh->solve(&q);
    if (q.status != eSolveSuccess) return ePathFailed;
    // A result of one point (start and goal in one place) stands for the
    // straight stretch to the destination; either way, two points in one
    // place mean the character is there.
    if (q.pathPointCount < 2) {
      q.pathPoints[0] = character->pos;
      q.pathPoints[1] = info.destination;
      q.pathPointCount = 2;
    }
    if (q.pathPoints[0] == q.pathPoints[1]) {
      info.nextWaypoint = info.destination;
      newDestination = false;
      return ePathComplete;
    }
    smoothPathStart(q);
    // The plan holds until the destination moves or the character reaches
    // the second point.
    pathValid = true;
    plannedDestination = info.destination;
  } else {
    // The plan is dropped once the character is within one foot of the second point on every axis.
    // This frame still steers at that point, and the next frame replans from the new position.
    const CVector& second = q.pathPoints[1];
    if (std::fabs(character->pos.x - second.x) <= 1.0f && std::fabs(character->pos.y - second.y) <= 1.0f &&
        std::fabs(character->pos.z - second.z) <= 1.0f)
      pathValid = false;
  }
  info.nextWaypoint = q.pathPoints[1];
  return calcObstacleAvoidanceOffset(info.nextWaypoint);
}

// Skips over leading points that lie within one foot of the start. For example, with five points
// where points 1 and 2 are close and point 3 is farther, j is 3, points 3 and 4 move to slots 1
// and 2, and the count becomes 3. The final point is never tested, so a short path keeps its goal.
void CAiControllerBase::smoothPathStart(SNavMeshPathQuery& q) {
  const int n = q.pathPointCount;
  int j = -1;
  for (int i = 1; i <= n - 2; ++i) {
    if ((q.pathPoints[i] - q.pathPoints[0]).lengthSq() > 1.0f) {
      j = i;
      break;
    }
  }
  if (j <= 1) return;
  for (int i = j; i < n; ++i) q.pathPoints[i - j + 1] = q.pathPoints[i];
  q.pathPointCount = n - j + 1;
}

// ---- avoidance ----------------------------------------------------------------------------------

int CAiControllerBase::calcObstacleAvoidanceOffset(CVector& point) {
  // Each method may rewrite the waypoint in place. Only method 4 can report ePathBlocked, which is
  // what leads processNavMeshNavigation to shove an obstacle.
  switch (avoidanceMethod) {
    case 1: {
      CObsAvoidQuery query;
      query.owner = character;
      query.radius = sGVarObstacleAvoidanceDist;
      query.setStart(pathQuery.start, 4.0f, 1.5f);
      query.setGoal(pathQuery.goal, 0.5f, 0.5f);
      query.target = point;
      const CVector steer = gObstacleAvoidance->solve(query);
      // The avoidance result is used only when the solver is not blocked and it actually moved the
      // target; strafing is then switched on so the character can sidestep without turning.
      if (!(query.getPFResult() & kOABlocked) && steer != point) {
        character->movementFlags |= CCharacter::kMoveStrafe;
        point = steer;
      }
      return ePathInRoute;
    }
    case 2: {
      const CVector force = processSeparation();
      if (character->body) BodyAddExternalForce(character->body, force.x, force.y, force.z);
      return ePathInRoute;
    }
    case 3: processSimpleNavMeshObstacleAvoidance(point); return ePathInRoute;
    case 4: {
      CObstacleAvoid::SObstacleAvoidOutput out;
      // The grid is solved again when the character has moved 64 feet since the last solve, when a
      // new destination marked it dirty, when it has no next destination, or when the tracked
      // obstacle has moved more than a foot.
      bool resolve = (character->pos - gridSolvePos).length() > kGridResolveDist || gridDirty;
      if (!resolve) resolve = !obstacleGrid.getNextDestination(out);
      if (!resolve && obstacle && (obstacle->pos - obstaclePos).length() > 1.0f) resolve = true;
      if (resolve) {
        CObstacleAvoid::SObstacleAvoidInput in;
        in.query = &pathQuery;
        in.character = character;
        in.radius = character->getCollisionRadius();
        in.arrivalRadius = arrivalRadius;
        obstacleGrid.solve(in, out);
        gridSolvePos = character->pos;
        gridDirty = false;
      }
      switch (out.status) {
        case 0:
          point = steeringPoint = out.point;
          obstacle = nullptr;
          return ePathInRoute;
        case 1:
          obstacle = out.obstacle;
          if (obstacle) obstaclePos = obstacle->pos;
          obstacleClearance = out.distance;
          point = steeringPoint = out.point;
          // The path counts as blocked only when an obstacle is known and lies within two feet
          // plus the character's collision radius.
          return obstacle && obstacleClearance <= 2.0f + character->getCollisionRadius() ? ePathBlocked
                                                                                          : ePathInRoute;
        default:
          obstacle = nullptr;
          obstacleClearance = 0.0f;
          // Any other status marks the grid dirty, so the next frame solves again.
          gridDirty = true;
          return ePathInRoute;
      }
    }
    default: return ePathInRoute;
  }
}

CVector CAiControllerBase::processSeparation() {
  // Only the first hero is considered. The push is a fixed-strength force directly away from that
  // hero, applied only within three feet horizontally.
  CActor* hero = gHeroCount > 0 ? gHeroList[0] : nullptr;
  if (!hero || hero == character || hero->getDeadState() == 2) return CVector(0, 0, 0);
  if (horizontalDistance(hero->pos, character->pos) > kSeparationRange) return CVector(0, 0, 0);
  CVector away = character->pos - hero->pos;
  away.normalize();
  return away * kSeparationForce;
}

bool CAiControllerBase::processSimpleNavMeshObstacleAvoidance(CVector& point) {
  if (!gPortalSet) return true;
  CVector s = pathQuery.start;
  CVector probe = point - s;
  const float length = probe.length();
  // The probe is capped at the avoidance distance, or stretched to three feet when shorter; for
  // example, a 1.5-foot probe is doubled to 3 feet.
  if (length > sGVarObstacleAvoidanceDist) probe *= sGVarObstacleAvoidanceDist / length;
  else if (length < 3.0f && length > 0.0f) probe *= 3.0f / length;
  // Lifting the sphere centre by its radius plus half a foot keeps its bottom half a foot above
  // the start, so it clears the floor.
  const CVector raise(0, 0.5f + kProbeRadius, 0);
  s += raise;
  CCollisionInfo query;
  query.setupMovingSphere(s, kProbeRadius, probe);
  query.ignoreActor(character);
  query.ignoreActorType("!CCharacter&!CPhysicsObject");
  if (!gPortalSet->collisionDetection(query) || query.getResultCount() == 0) return true;
  const SCollisionResult& hit = query.results[query.getResultCount() - 1];
  // A hit on a physics object returns false without offering a detour, leaving that object to the
  // shove logic.
  if (hit.context.actor && CEntity::cast(hit.context.actor, CPhysicsObject::registryEntry.nameHash)) return false;
  float radius = kProbeRadius;
  // When the hit lies within 2.9 feet of the character, the side probes use half the radius so
  // they fit in the tight space.
  if ((character->pos - hit.position).length() <= 1.0f + kProbeRadius) radius = 0.5f * kProbeRadius;
  const float heading = delta2Orient(probe).heading;
  const int component = getComponent(false);
  // Tries 75 degrees to one side and then the other, one foot out. The first clear sweep whose end
  // lands on the mesh in the character's own component becomes the new waypoint.
  for (const float turn : {kProbeTurn, -kProbeTurn}) {
    const float h = heading + turn;
    const CVector side(std::sin(h), 0.0f, std::cos(h));
    CCollisionInfo sweep;
    sweep.setupMovingSphere(s, radius, side);
    sweep.ignoreActor(character);
    sweep.ignoreActorType("!CCharacter&!CPhysicsObject");
    if (gPortalSet->collisionDetection(sweep)) continue;
    SFindClosestPolyInfo info;
    info.point = s + side;
    info.vDistBelowPolyTol = 5.0f;
    info.vDistAbovePolyTol = 10.0f;
    info.component = component;
    info.terrainMask = terrainMask;
    if (!gNavMesh->findClosestPoly(info)) continue;
    point = info.closestPoint;
    return true;
  }
  return false;
}

// ---- stuck shove --------------------------------------------------------------------------------

void CAiControllerBase::shoveObstacle() {
  // d is the distance moved since the last frame. The shove waits until the character has stood
  // almost still for the 1.5-second timer, unless the obstacle is already within its collision
  // radius.
  const float d = (character->pos - character->prevPos).length();
  const bool near = obstacleClearance <= character->getCollisionRadius();
  if (stuckState == 0 && d < 0.1f && !near) {
    stuckTimer = 1.5f;
    stuckState = 1;
    return;
  }
  if ((stuckTimer <= 0.0f && stuckState == 1) || near) {
    if (d < 1.0f || near) {
      const float r = character->getCapsuleRadius();
      CVector push = waypoint - character->pos;
      push.y = 0.0f;
      const float length = push.length();
      // A push shorter than twice the capsule radius is lengthened to it; for example, with a
      // radius of 0.5 and a push of 0.4, it becomes 1.0.
      if (length > 0.0f && length < 2.0f * r) push *= 2.0f * r / length;
      const CVector feet = character->pos;
      CBoundingBox3D box = character->localBox;
      const float centreY = character->pos.y + 0.5f * (box.min.y + box.max.y);
      // Sweeping from the feet, the box centre height and the capsule top catches objects of
      // differing heights in the path.
      const CVector starts[3] = {feet, CVector(feet.x, centreY, feet.z),
                                 feet + CVector(0, character->getCapsuleHeight(), 0)};
      if (gPortalSet) {
        for (const CVector& from : starts) {
          CCollisionInfo sweep;
          sweep.setupMovingSphere(from, r, push);
          sweep.ignoreActor(character);
          SDamageInfo damage;
          damage.attackId = SDamageInfo::getNextAttackId();
          damage.damageType = kShoveDamageType;
          damage.wSourceOfDamage = character->pos;
          damage.whoFired = HActor(character);
          // Each sweep gets a new attack id, and the callback receives every damage hit with this
          // controller as context.
          gPortalSet->damageWorld(sweep, damage, &CAiControllerBase::obstacleDamageCallback, this);
        }
      }
    }
    stuckState = 0;
    return;
  }
  // Moving more than a foot while waiting cancels the stuck state, so a character that frees
  // itself does not shove anything.
  if (stuckState == 1 && d > 1.0f) {
    stuckTimer = 1.5f;
    stuckState = 0;
  }
}

bool CAiControllerBase::obstacleDamageCallback(const CCollisionInfo& query, SDamageInfo*, void* context) {
  auto* self = static_cast<CAiControllerBase*>(context);
  if (query.getResultCount() == 0) return false;
  CActor* hit = query.results[query.getResultCount() - 1].context.actor;
  auto* object = hit ? static_cast<CPhysicsObject*>(CEntity::cast(hit, CPhysicsObject::registryEntry.nameHash))
                     : nullptr;
  // Only unlocked physics objects that have a body and count as obstacles for this character are
  // moved.
  if (!object || object->lockFlags != 0 || !object->isAIObstacle(self->character) || !object->body) return false;
  BodyEnable(object->body);
  CVector direction = object->pos - self->character->pos;
  direction.normalize();
  // Scaling the unit direction by mass gives every object the same change in velocity, whatever it
  // weighs.
  const CVector force = direction * object->getMass();
  BodyAddExternalForce(object->body, force.x, force.y, force.z);
  const float u1 = randomUnit();
  const float u2 = randomUnit();
  // When randomUnit returns values from 0 to 1, each torque component ranges from -2.5 to 2.5,
  // tumbling the object about the horizontal axes.
  BodyAddExternalTorque(object->body, -2.5f + 5.0f * u2, 0.0f, -2.5f + 5.0f * u1);
  return false;
}

// ---- movement -----------------------------------------------------------------------------------

void CAiControllerBase::computeMovementFromPathFind(float dt, bool strafe) {
  CCharacter& c = *character;
  // The waypoint is taken into the character's body frame and flattened, so x is sideways and z is
  // forward distance.
  CVector local = c.rotation.xformI2B(waypoint - c.pos);
  local.y = 0.0f;
  const float dist = local.length();
  float factor = 1.0f;
  if (strafe) {
    if (dist > 0.0f) {
      c.forwardInput = local.z / dist;
      c.turnInput = local.x / dist;
    }
  } else {
    // With no turn rate, h stays huge, which makes factor 0 and leaves the character standing.
    float h = 9999.9f;
    if (c.turnRate > 0.0f) {
      h = wrapPi(delta2Orient(local).heading);
      h = std::fmax(-c.turnRate, std::fmin(h, c.turnRate));
      c.deltaHeading = h;
      c.turnInput = h / c.turnRate;
    }
    // The turn rate is cleared on every call, so it must be set again before the next call or the
    // character will not walk.
    c.turnRate = 0.0f;
    const float a = std::fabs(h);
    // Full speed within 45 degrees of the waypoint, none beyond 90, linear in between; for
    // example, at 67.5 degrees the factor is 0.5.
    if (a < kPi4) factor = 1.0f;
    else if (a > kPi2) factor = 0.0f;
    else factor = 1.0f - (a - kPi4) / kPi4;
    c.forwardInput = factor;
  }
  c.filterWalkRunPct(dt);
  // The animation's accumulated root motion sets the speed this frame. It is consumed here so it
  // is not applied twice.
  const CVector v = c.modelInstance.accumulatedMovement;
  c.modelInstance.accumulatedMovement.zero();
  const float speed = v.length();
  if (speed > 0.0f && dist > 0.0f) {
    CVector step = local;
    // The step is capped at the remaining distance so the character does not overshoot the
    // waypoint. It is then scaled by the turn factor and rotated back to world space.
    if (dist > speed) step *= speed / dist;
    step *= factor;
    c.velocity += c.rotation.xformB2I(step);
  }
}

// ---- debug display ------------------------------------------------------------------------------

void CAiControllerBase::addDebugNavigationToDisplayList(CDisplayList& list, SAIDebugText& text) {
  if (sGVarRenderDebugAiNavigationDataFlag) {
    const uint32_t green = 0xFF008000u;
    text.add(green, "Dest: %.0f, %.0f, %.0f\n", destination.x, destination.y, destination.z);
    text.add(green, "WIPoint: %.0f, %.0f, %.0f\n", waypoint.x, waypoint.y, waypoint.z);
    text.add(green, "Distance to Destination: %.0f\n", (destination - character->pos).length());
    uint32_t colour = 0x64000000u;
    const char* line = "Pathfinding Status: Not Tried\n";
    if (pathStatus == ePathComplete) {
      colour = 0x640000FFu;
      line = "Pathfinding Status: Complete\n";
    } else if (pathStatus == ePathInRoute) {
      colour = 0x6400FF00u;
      line = "Pathfinding Status: In Route\n";
    } else if (pathStatus == ePathFailed) {
      colour = 0x64FF0000u;
      // The query status values map to the failure kinds named in the text.
      switch (pathQuery.status) {
        case 1: line = "Pathfinding Status: Failure No Solution\n"; break;
        case 2: line = "Pathfinding Status: Failure Start\n"; break;
        case 3: line = "Pathfinding Status: Failure Goal\n"; break;
        case 4: line = "Pathfinding Status: Failure Both\n"; break;
        case 5: line = "Pathfinding Status: Failure Component\n"; break;
        default: break;
      }
    }
    text.add(colour, "%s", line);
  }
  if (sGVarRenderDebugAiNavigationPathFlag && gEd) {
    if (pathStatus == ePathFailed) {
      gEd->queueLine(character->pos, destination, 0xFF008000u, 1, nullptr);
      gEd->queueSphere(destination, 0.5f, 0, 0xFF008000u, 1, nullptr);
    } else if (pathStatus != ePathComplete) {
      const CVector raise(0, 0.5f, 0);
      for (int i = 0; i < pathQuery.pathPointCount && i < kNavMaxPath; ++i) {
        const uint32_t colour = i == 0 ? 0xFF0000FFu : 0xFF008000u;
        gEd->queueSphere(pathQuery.pathPoints[i] + raise, 0.5f, 0, colour, 1, nullptr);
        if (i + 1 < pathQuery.pathPointCount)
          gEd->queueLine(pathQuery.pathPoints[i] + raise, pathQuery.pathPoints[i + 1] + raise, colour, 1, nullptr);
      }
    }
  }
  if (sGVarRenderDebugAuNavigationObstacleAvoidanceFlag && pathStatus != ePathComplete) {
    obstacleGrid.addDebugToDisplayList(list);
    CDisplayListPrim_Line3D line;
    line.setDefaults();
    line.kind = ePrimLine3D;
    line.point1 = character->pos + CVector(0, 1.0f, 0);
    line.point2 = steeringPoint + CVector(0, 1.0f, 0);
    line.colour = 0xFFFFFFFFu;
    list.addPrim3D(reinterpret_cast<const CDisplayListPrim*>(&line));
    if (obstacle) {
      text.add(0xFFFFFFFFu, "Obstacle: %s \n", obstacle->getName());
      CDisplayListPrim_BoxCorners corners;
      corners.setDefaults();
      corners.kind = ePrimBoxCorners;
      corners.box = obstacle->localBox;
      corners.position = obstacle->pos;
      corners.orientation = obstacle->rotation;
      // The box colour is random and fully opaque each frame, so the outline flickers to stand
      // out.
      corners.colour = 0xFF000000u | (uint32_t(nextRandomNumber()) & 0x00FFFFFFu);
      list.addPrim3D(reinterpret_cast<const CDisplayListPrim*>(&corners));
    }
  }
}
