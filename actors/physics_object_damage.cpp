// CPhysicsObjectBase: damage, breaking chunks off, gibbing into debris,
// isolation of cut-off groups, collisions turned into damage, dying and the
// transient objects that chunks become.
#include <cmath>
#include <cstdio>
#include <vector>

#include "actors/physics_object_base.h"
#include "core/fatal.h"
#include "core/mathutil.h"
#include "core/random.h"
#include "effects/particle_fx.h"
#include "framework/damage_info.h"
#include "framework/game_base.h"
#include "physics/physics.h"
#include "physics/physics_object_def.h"
#include "physics/physics_object_props.h"
#include "render/mesh.h"
#include "render/model.h"
#include "render/chunk_list.h"

namespace {

// Size of the fixed frontier array in damageComponents. Once it is full, further neighbours are
// not queued for that pass.
constexpr int kDamageQueueSize = 100;
constexpr float kGibConeAngle = 2.0943952f;   // 120 degrees
constexpr float kHalfTurn = 3.14159265f;

// Frontier entry for the damage spread. The entry with the smallest distanceSq is taken next, and
// distanceSq stays squared because it is only ever compared.
struct SQueueEntry {
  int component;
  float distanceSq;
};

// Treats a contact position with any coordinate whose magnitude reaches kNoPoint as "no position".
// damageComponents then aims the damage at the body origin instead.
bool noPoint(const CVector& p) {
  return std::fabs(p.x) >= CPhysicsObjectBase::kNoPoint || std::fabs(p.y) >= CPhysicsObjectBase::kNoPoint ||
         std::fabs(p.z) >= CPhysicsObjectBase::kNoPoint;
}

// Squared distance. It orders candidates the same way as true distance without a square root.
float squaredDistance(const CVector& a, const CVector& b) {
  const CVector d = a - b;
  return d * d;
}

// Missing properties act as if no mode bits are set, so callers can test flags without checking
// for null first.
uint32_t flagsOf(const CPhysicsObjectProperties* props) { return props ? props->flags : 0u; }

// A vector of the direction of v (zero stays zero) with the length given.
CVector scaledTo(CVector v, float length) {
  v.normalize();
  return v * length;
}

// Does nothing for an empty effect name or a zero handle. The effect takes its orientation as
// Euler angles taken from the rotation matrix.
void startEffect(const DynamicString& name, const CVector& position, const CMatrix& rotation) {
  if (name.isEmpty()) return;
  const int handle = gFx->startEffect(name, 0, true);
  if (!handle) return;
  gFx->setEffectPosition(handle, position);
  gFx->setEffectOrientation(handle, rotation.extractPBH());
}

}  // namespace

// ---- taking damage -------------------------------------------------------------------------

bool CPhysicsObjectBase::getHurt(SDamageInfo& damage) {
  // Set before the base class sees the damage.
  damage.flag292 = 1;
  // The game can refuse this attack for this actor. Only strength is zeroed; continuousStrength
  // passes on unchanged and the base class still runs.
  if (gGameBase && !gGameBase->actorDamagedByAttack(this, damage.attackId)) damage.strength = 0.0f;
  // If the base class rejects the hit, no component damage, gibbing or collision push happens.
  if (!CActorBase::getHurt(damage)) return false;

  // With no properties, chance counts as zero, which selects the gib-without-die branch below.
  const CPhysicsObjectProperties* props = objectProperties();
  const float chance = props ? props->chance : 0.0f;
  // Captured before component damage, so the alive-to-dead transition can be detected afterwards.
  const float oldHitPoints = hitPoints;
  bool tossed = false;
  if (oldHitPoints > 0.0f && definition) {
    // True only if damageComponents threw at least one chunk off.
    tossed = damageComponents(damage);
    updatePartStatus();
    // The geometry hook runs only when the shape actually changed.
    if (tossed) onDamageChangedGeometry(&damage);
    // With chance zero, an object brought to zero gibs every still-enabled component here but
    // die() is not called.
    if (hitPoints <= 0.0f && chance == 0.0f) {
      for (int i = 0; i < componentStatus.n(); ++i) {
        if (!componentStatus[i].enabled) continue;
        gibComponent(definition, i, &damage);
        componentStatus[i].enabled = 0;
      }
    }
  }
  // Resolves the collision part index to its child geom, so the record carries the geom and not
  // only the index.
  const int part = damage.collisionNotify.result.context.part;
  if (part >= 0 && part < childGeoms.n()) damage.collisionNotify.result.context.geom = childGeoms[part];

  // With non-zero chance, only the step from alive to dead gibs everything and calls die(). Later
  // hits on an already dead object skip this branch.
  if (oldHitPoints > 0.0f && hitPoints <= 0.0f && chance != 0.0f) {
    if (isEnabled() && definition) {
      for (int i = 0; i < componentStatus.n(); ++i) {
        if (!componentStatus[i].enabled) continue;
        gibComponent(definition, i, &damage);
        componentStatus[i].enabled = 0;
      }
      die();
    }
  } else if (!tossed && isEnabled()) {
    convertDamageToCollision(damage);
  }
  return true;
}

bool CPhysicsObjectBase::damageComponents(const SDamageInfo& damage) {
  CDeferWakes deferred;
  if (!definition) return false;
  CPhysicsObjectDefinition& d = *definition;
  const CPhysicsObjectProperties* props = objectProperties();
  const uint32_t mode = flagsOf(props);

  // Throw-outwards and all-at-once modes ignore the hit position. Damage piles up until it reaches
  // hitPoints, then every enabled non-core component is tossed on its own and core components drop
  // to zero. Example: hitPoints 50 and three hits of 20 give 20, then 40 (nothing happens), then
  // 60, at which point everything is tossed.
  if (mode & (kModeThrowOutwards | kModeAllAtOnce)) {
    damageAccumulator += damage.strength + damage.continuousStrength;
    if (damageAccumulator < hitPoints) return false;
    bool any = false;
    for (int i = 0; i < componentStatus.n(); ++i) {
      if (!componentStatus[i].enabled) continue;
      if (d.components[i].type != kKindCore) {
        tossComponent(i, &damage);
        componentStatus[i].enabled = 0;
        any = true;
      } else {
        componentStatus[i].hitPoints = 0.0f;
      }
    }
    return any;
  }

  const CVector contact = damage.collisionNotify.result.position;
  // The contact is converted into body space so it can be compared with component boxes. If there
  // is no contact, the body origin is used.
  const CVector hitPoint = noPoint(contact) ? CVector(0, 0, 0) : rotation.xformI2B(contact - pos);
  // Continuous damage counts double, and the budget is capped at hitPoints. Example: strength 10,
  // continuous 5 and hitPoints 100 give a budget of 20; with hitPoints 15 the budget is 15.
  const float total = damage.strength + 2.0f * damage.continuousStrength;
  float budget = total < hitPoints ? total : hitPoints;
  // The number of breakable components at the start of the call. Half of it limits how far one
  // pass spreads.
  int breakable = 0;
  for (int i = 0; i < componentStatus.n(); ++i)
    if (componentStatus[i].enabled && d.components[i].type != kKindCore) ++breakable;
  // Silent damage is treated as if the sound had already played.
  bool soundDone = damage.damageType == eDamageSilent;
  bool result = false;

  // Each pass marks candidates, seeds at the candidate nearest the hit, spends budget outward
  // nearest-first, tosses what broke, and then subtracts what it used.
  while (budget > 0.0f) {
    int seed = -1;
    float seedDistance = 0.0f;
    // Every pass resets statuses: a component is a candidate when enabled with hit points left,
    // otherwise none. The seed is the nearest candidate, and the lowest index wins ties.
    for (int i = 0; i < d.components.n(); ++i) {
      CPhysicsObjectComponent& c = d.components[i];
      if (componentStatus[i].enabled && componentStatus[i].hitPoints > 0.0f) {
        c.status = kMarkCandidate;
        const float dist = squaredDistance(c.boundingBox.center(), hitPoint);
        if (seed < 0 || dist < seedDistance) {
          seed = i;
          seedDistance = dist;
        }
      } else {
        c.status = kMarkNone;
      }
    }
    // No candidate with hit points left, so the remaining budget is dropped.
    if (seed < 0) break;

    float used = 0.0f;
    SQueueEntry queue[kDamageQueueSize];
    int queued = 1;
    queue[0] = {seed, seedDistance};
    // Marked queued when pushed, so a neighbour already in the frontier is not pushed again.
    d.components[seed].status = kMarkQueued;
    int thrown = 0, gibbed = 0;
    const int half = breakable / 2;
    while (used < budget && queued > 0) {
      // Linear scan for the nearest entry. It is then removed by moving the last entry into its
      // slot.
      int pick = 0;
      for (int q = 1; q < queued; ++q)
        if (queue[q].distanceSq < queue[pick].distanceSq) pick = q;
      const int k = queue[pick].component;
      queue[pick] = queue[--queued];
      // True when this was the last queued entry. A localised component taken last absorbs the
      // whole remaining budget.
      const bool emptied = queued == 0;
      const float remaining = budget - used;
      CPhysicsObjectComponent& c = d.components[k];
      SComponentStatus& s = componentStatus[k];
      bool localised;
      if (c.type == kKindCore) {
        const CPhysicsObjectProperties* own = componentProperties(k);
        localised = (flagsOf(own) & kModeLocalised) != 0;
        // A core component soaks up what it can. Example: remaining 8 and hit points 5 take 5 and
        // leave it at 0; remaining 3 and hit points 5 leave 2.
        const float taken = remaining < s.hitPoints ? remaining : s.hitPoints;
        if (localised && emptied)
          used = budget;
        else
          used += taken;
        s.hitPoints = s.hitPoints - taken > 0.0f ? s.hitPoints - taken : 0.0f;
        // A residue at or below 0.001 is treated as zero and counted as spent, so it cannot keep
        // the component a candidate.
        if (s.hitPoints > 0.0f && s.hitPoints <= 0.001f) {
          used += s.hitPoints;
          s.hitPoints = 0.0f;
        }
        // A core component at zero is gibbed only with probability own->chance. Otherwise it stays
        // enabled at zero and is no longer a candidate.
        if (s.hitPoints <= 0.0f) {
          const float r = randomUnit();
          if (own && r < own->chance) {
            gibComponent(definition, k, &damage);
            s.enabled = 0;
            ++gibbed;
          }
        }
      } else {
        // Chunk behaviour comes from the toss definition when there is one, else from the
        // component's own properties.
        const CPhysicsObjectProperties* chunkProps =
            c.tossDefinition ? definitionProperties(c.tossDefinition) : componentProperties(k);
        localised = (flagsOf(chunkProps) & kModeLocalised) != 0;
        // taken is the damage this component has already absorbed, measured against its
        // definition's full hit points.
        const float taken = c.hitPoints - s.hitPoints;
        // A component too tough for this hit ends the pass without breaking. Example: full 100,
        // taken 10, accumulator 5, remaining 20 gives 100 > 70, so a non-localised component just
        // raises the accumulator to 25.
        if (c.hitPoints > 2.0f * (damageAccumulator + taken + remaining)) {
          used = budget;
          if (!localised) {
            damageAccumulator += remaining;
          } else {
            // The component keeps the damage; it never goes below empty.
            s.hitPoints -= remaining + damageAccumulator;
            if (s.hitPoints < 0.0f) s.hitPoints = 0.0f;
            damageAccumulator = 0.0f;
          }
          // Leaves the frontier loop. The component is not marked and thrown is unchanged.
          break;
        }
        // Marked to break; tossMarkedComponents removes it after the pass. It costs its remaining
        // hit points, or the whole budget if it is localised and was taken last.
        c.status = kMarkBreaks;
        if (localised && emptied)
          used = budget;
        else
          used += s.hitPoints;
        ++thrown;
        // Breaking consumes accumulated damage up to the component's hit points, never going below
        // zero.
        damageAccumulator = damageAccumulator - s.hitPoints > 0.0f ? damageAccumulator - s.hitPoints : 0.0f;
      }
      // Spreading stops once half the breakable components have been thrown in this pass, but at
      // least one may always go. Example: with 6 breakable, spreading continues while fewer than 3
      // are thrown.
      if (!localised && (thrown < half || thrown == 0)) {
        // Neighbours enter the frontier with the distance of the component that queued them, not
        // their own.
        const float spread = squaredDistance(hitPoint, c.boundingBox.center());
        for (int n = 0; n < c.neighbourCount && n < kMaxComponentNeighbours && queued < kDamageQueueSize; ++n) {
          const int j = c.neighbours[n];
          if (j < 0 || j >= d.components.n() || d.components[j].status != kMarkCandidate) continue;
          d.components[j].status = kMarkQueued;
          queue[queued++] = {j, spread};
        }
      }
    }
    // A pass counts when something broke or more than one core component gibbed. The damage sound
    // plays at most once per call, at the hit point in world space.
    if (thrown > 0 || gibbed > 1) {
      tossMarkedComponents(&damage);
      breakable -= thrown;
      result = true;
      if (!soundDone) {
        soundDone = true;
        if (props && props->damageSound) props->damageSound.start(pos + rotation.xformB2I(hitPoint), this);
      }
    }
    budget -= used;
  }
  // Breaking may have cut groups off from the rest, so connectivity is rechecked.
  if (result) isolationCheck();
  return result;
}

// ---- throwing off and gibbing -----------------------------------------------------------------

void CPhysicsObjectBase::tossMarkedComponents(const SDamageInfo* damage) {
  if (!definition) return;
  CPhysicsObjectDefinition& d = *definition;
  int marked = 0, only = -1;
  // Components marked to break are disabled and counted. Leftover candidate or queued marks become
  // kept, so the next damage pass or isolation round starts clean.
  for (int i = 0; i < d.components.n(); ++i) {
    CPhysicsObjectComponent& c = d.components[i];
    if (c.status == kMarkBreaks) {
      componentStatus[i].enabled = 0;
      ++marked;
      only = i;
    } else if (c.status == kMarkCandidate || c.status == kMarkKept || c.status == kMarkQueued) {
      c.status = kMarkKept;
    }
  }
  if (marked == 0) return;
  // A single break uses that component's own chunk definition through tossComponent.
  if (marked == 1) {
    tossComponent(only, damage);
    return;
  }
  // Several breaks become one transient built from the whole definition. The member is set to this
  // object only while the transient is created and cleared right after.
  transferGeomsFromParentDuringSetup = this;
  CPhysicsObjectBase* chunk = createTransient(definition, pos, rotation, getClassName());
  transferGeomsFromParentDuringSetup = nullptr;
  if (!chunk) return;
  // The new chunk's part status and mass are refreshed before it is handed on.
  chunk->updatePartStatus();
  chunk->updateMassDistribution();
  // Debris lifetime applies only if the definition has components and every one of them is debris,
  // not just the marked ones. The fallback lifetime is 8.
  bool allDebris = d.components.n() > 0;
  for (int i = 0; i < d.components.n(); ++i)
    if (d.components[i].type != kKindDebris) allDebris = false;
  if (allDebris) {
    chunk->deathTimer = gGameBase ? gGameBase->debrisChunkLifetime : 8.0f;
    chunk->flags |= eFlag_Processable;
  }
  wakeUp();
  onChunkCreated(chunk, damage);
}

void CPhysicsObjectBase::tossComponent(int k, const SDamageInfo* damage) {
  if (!definition || k < 0 || k >= definition->components.n()) return;
  const CPhysicsObjectComponent& c = definition->components[k];
  CPhysicsObjectDefinition* chunkDefinition = c.tossDefinition;
  // With no chunk definition, an error is reported and nothing spawns. The caller still disables
  // the component, so it simply vanishes.
  if (!chunkDefinition) {
    redText("GENERAL", "CPhysicsObjectBase::tossComponent - component %d of '%s' has no chunk definition", k,
            static_cast<const char*>(definition->name));
    return;
  }
  // When a gib selector is set, the chunk turns straight into gibs with probability equal to its
  // chance, each component gibbed at this object's position and rotation.
  if (chunkDefinition->gibSelector >= 0) {
    const float r = randomUnit();
    const CPhysicsObjectProperties* chunkProps = definitionProperties(chunkDefinition);
    if (chunkProps && r < chunkProps->chance) {
      wakeUp();
      for (int j = 0; j < chunkDefinition->components.n(); ++j) gibComponent(chunkDefinition, j, damage);
      return;
    }
  }
  // The chunk spawns at this object's own position and rotation. Its geometry comes from the chunk
  // definition.
  CPhysicsObjectBase* chunk = createTransient(chunkDefinition, pos, rotation, getClassName());
  if (!chunk) return;
  if (c.type == kKindDebris) {
    chunk->deathTimer = gGameBase ? gGameBase->debrisChunkLifetime : 8.0f;
    chunk->flags |= eFlag_Processable;
  }
  wakeUp();
  onChunkCreated(chunk, damage);
}

void CPhysicsObjectBase::isolationCheck() {
  if (!definition) return;
  CPhysicsObjectDefinition& d = *definition;
  // Each round keeps the anchored groups (or the group holding the first alive component when not
  // anchored), tosses the first unkept group, and rechecks. If anchored with no alive anchor,
  // nothing is kept and every group is tossed in turn.
  for (;;) {
    for (int i = 0; i < d.components.n(); ++i) d.components[i].status = componentAlive(i) ? kMarkQueued : kMarkNone;
    if (lockFlags & kLockAnchored) {
      for (int i = 0; i < d.components.n(); ++i)
        if (d.components[i].getAnchorType() != 0 && d.components[i].status == kMarkQueued)
          floodfillEnabledComponents(i, kMarkKept);
    } else {
      for (int i = 0; i < d.components.n(); ++i)
        if (d.components[i].status == kMarkQueued) {
          floodfillEnabledComponents(i, kMarkKept);
          break;
        }
    }
    int cut = -1;
    for (int i = 0; i < d.components.n() && cut < 0; ++i)
      if (d.components[i].status == kMarkQueued) cut = i;
    if (cut < 0) return;
    floodfillEnabledComponents(cut, kMarkBreaks);
    tossMarkedComponents(nullptr);
  }
}

// Expects a non-null definition and a valid k; neither is checked here. Only components currently
// queued are walked, so the walk stays inside one connected group.
void CPhysicsObjectBase::floodfillEnabledComponents(int k, int mark) {
  CPhysicsObjectDefinition& d = *definition;
  // The file bounds the component count only by its size: a chain of them
  // would be as deep as it is long, so the walk keeps its own stack. Each
  // component is marked as it is pushed, so none is pushed twice.
  auto markOne = [&](int i) {
    CPhysicsObjectComponent& c = d.components[i];
    // A core component reached by a break flood is not tossed. It is switched off in place and
    // leaves the group.
    if (mark == kMarkBreaks && c.type == kKindCore) {
      c.status = kMarkNone;
      componentStatus[i].enabled = 0;
    } else {
      c.status = mark;
    }
  };
  std::vector<int> pending;
  markOne(k);
  pending.push_back(k);
  while (!pending.empty()) {
    const CPhysicsObjectComponent& c = d.components[pending.back()];
    pending.pop_back();
    for (int n = 0; n < c.neighbourCount && n < kMaxComponentNeighbours; ++n) {
      const int j = c.neighbours[n];
      if (j >= 0 && j < d.components.n() && d.components[j].status == kMarkQueued) {
        markOne(j);
        pending.push_back(j);
      }
    }
  }
}

void CPhysicsObjectBase::gibComponent(CPhysicsObjectDefinition* def, int k, const SDamageInfo* damage) {
  if (!def || !def->file || k < 0 || k >= def->components.n()) return;
  CPhysicsFile& file = *def->file;
  const CPhysicsObjectComponent& c = def->components[k];
  // The component's own properties index is used if valid, else the definition's.
  const int propsIndex = c.propertiesIndex >= 0 && c.propertiesIndex < file.properties.n() ? c.propertiesIndex
                                                                                             : def->propertiesIndex;
  const CPhysicsObjectProperties* props =
      propsIndex >= 0 && propsIndex < file.properties.n() ? &file.properties[propsIndex] : nullptr;
  const CVector centre = pos + rotation.xformB2I(c.boundingBox.center());
  if (props) startEffect(props->breakEffectName, centre, rotation);
  // The break effect plays regardless, but the sound needs a damage record that is not silent.
  if (props && props->damageSound && damage && damage->damageType != eDamageSilent)
    props->damageSound.start(centre, this);

  // Without a valid gib set, only the effect and sound happen.
  if (c.gibSetIndex < 0 || c.gibSetIndex >= file.gibSets.n()) return;
  const CPhysicsObjectGibSet& set = file.gibSets[c.gibSetIndex];
  // By volume: up to 20 random gibs, stopping once their mesh diagonals use up half the
  // component's box diagonal. Example: diagonal 4 gives a budget of 2; meshes of 0.8 stop it after
  // three.
  const bool byVolume = (flagsOf(props) & kModeGibByVolume) != 0;
  const bool outwards = (flagsOf(objectProperties()) & kModeThrowOutwards) != 0;
  const CVector diagonal = c.boundingBox.max - c.boundingBox.min;
  float budget = 0.5f * diagonal.length();
  const int count = byVolume ? 20 : set.gibs.n();
  // Returns before drawing from an empty set, where the random range would end at -1.
  if (set.gibs.n() == 0) return;
  const CEulerAngles angles = rotation.extractPBH();
  // The other party's velocity. Gibs fly away from it, and without a damage record they only fly
  // up.
  const CVector otherVelocity = damage ? damage->collisionNotify.vectors[0] : CVector(0, 0, 0);
  for (int i = 0; i < count; ++i) {
    const SPhysicsObjectGib& gib = byVolume ? set.gibs[iRand(0, set.gibs.n() - 1)] : set.gibs[i];
    const CMesh* mesh = nullptr;
    CChunkList* chunkList = nullptr;
    if (gib.modelIndex >= 0 && gib.modelIndex < file.models.n()) {
      const CModel* model = file.models[gib.modelIndex].model;
      chunkList = file.models[gib.modelIndex].chunkList;
      if (model && gib.modelPartIndex >= 0 && gib.modelPartIndex < int(model->parts.size()))
        mesh = model->parts[size_t(gib.modelPartIndex)].mesh.get();
    }
    const CVector local = byVolume ? c.boundingBox.randomPoint() : (mesh ? mesh->box.center() : c.boundingBox.center());
    const CVector world = pos + rotation.xformB2I(local);
    CVector velocity;
    // Direction is away from the hitter, tilted upward, then jittered within the cone. Example:
    // hitter velocity (10,0,0) gives (-1,0,0)+(0,1,0), normalised to about (-0.71,0.71,0). Speed
    // is 5+10·randomUnit(), plus the hitter's body velocity.
    if (!outwards) {
      CVector direction = -otherVelocity;
      direction.normalize();
      direction += CVector(0, 1, 0);
      direction.normalize();
      direction = perturbVector(direction, kGibConeAngle);
      velocity = scaledTo(direction, 5.0f + 10.0f * randomUnit());
      if (damage) {
        if (CActor* actor = damage->collisionNotify.result.context.actor) {
          if (dxBody* other = actor->getODEBody(nullptr)) {
            const float* v = BodyGetLinearVel(other);
            velocity += CVector(v[0], v[1], v[2]);
          }
        }
      }
    } else {
      const float x = -1.0f + 2.0f * randomUnit();
      const float y = -1.0f + 2.0f * randomUnit();
      const float z = -1.0f + 2.0f * randomUnit();
      // Outward throwing follows the reversed hitter velocity plus random jitter, at
      // 50+50·randomUnit().
      velocity = scaledTo(-otherVelocity + CVector(x, y, z), 50.0f + 50.0f * randomUnit());
    }
    // A gib whose model has no chunk list spawns nothing, but it still counts against the volume
    // budget.
    if (chunkList) chunkList->addChunk(gib.modelPartIndex, world, angles, velocity, -1.0f);
    if (byVolume) {
      // Gibs without a mesh do not reduce the budget, so a by-volume run of them goes the full 20.
      if (mesh) budget -= (mesh->box.max - mesh->box.min).length();
      if (budget <= 0.0f) break;
    }
  }
}

void CPhysicsObjectBase::onChunkCreated(CPhysicsObjectBase* chunk, const SDamageInfo* damage) {
  if (!chunk) return;
  chunk->flags |= kFlagChunk;
  // Only linear velocity is inherited, not angular.
  if (body && chunk->body) {
    const float* v = BodyGetLinearVel(body);
    BodySetLinearVel(chunk->body, v[0], v[1], v[2]);
  }
  if (!damage) return;
  SDamageInfo copy = *damage;
  // The copy's collision vector is tripled for the perturbed direction, while values[0] is divided
  // by 3.
  copy.collisionNotify.vectors[0] *= 3.0f;
  const CPhysicsObjectProperties* props = objectProperties();
  if (flagsOf(props) & kModeThrowOutwards) {
    // Outward mode pushes the chunk from this object's centre toward the chunk's, with speed
    // 25+25·randomUnit() scaled by its mass, which gives it that change in velocity.
    const CVector impulse =
        scaledTo(chunk->getBoundsCenter() - getBoundsCenter(), 25.0f + 25.0f * randomUnit()) * chunk->getMass();
    chunk->receiveImpulseForce(impulse, nullptr);
    if (props) {
      startEffect(props->chunkEffectName, pos, rotation);
      if (props->chunkSound) props->chunkSound.start(pos, this);
    }
  }
  // The copy is aimed at the chunk itself: its normal opposes a perturbed hit direction, and the
  // geom is cleared so no part of this object is named.
  CVector direction = perturbVector(copy.collisionNotify.vectors[0], kHalfTurn, kHalfTurn);
  direction.normalize();
  copy.collisionNotify.result.normal = -direction;
  copy.collisionNotify.values[0] /= 3.0f;
  copy.collisionNotify.result.context.geom = nullptr;
  copy.collisionNotify.result.context.actor = chunk;
  chunk->convertDamageToCollision(copy);
}

// ---- transients, dying ------------------------------------------------------------------------

void CPhysicsObjectBase::reset() { nextTransientID = 0; }

CPhysicsObjectBase* CPhysicsObjectBase::createTransient(CPhysicsObjectDefinition* def, const CVector& position,
                                                        const CMatrix& matrix, const char* className) {
  if (!className) className = "CPhysicsObject";
  bool recycled = true;
  // A recycled actor of this class is reused first. Otherwise a new one is made, and anything that
  // is not an actor is deleted.
  CActor* actor = gGameBase ? gGameBase->getActorFromTransientRecycler(className) : nullptr;
  if (!actor) {
    recycled = false;
    String error;
    CEntity* entity = gActorClassRegistry ? gActorClassRegistry->createByClassName(className, error) : nullptr;
    if (entity && !CEntity::cast(entity, CActor::registryEntry.nameHash)) {
      delete entity;
      entity = nullptr;
    }
    actor = static_cast<CActor*>(entity);
  }
  if (!actor) return nullptr;
  // An actor of the wrong type goes back to where it came from: the recycler or deletion.
  auto* object = static_cast<CPhysicsObjectBase*>(CEntity::cast(actor, registryEntry.nameHash));
  if (!object) {
    if (recycled)
      gGameBase->addActorToTransientRecycler(actor);
    else
      delete actor;
    return nullptr;
  }
  // The definition pointer is only stored, not copied, and definitionName is cleared so setup does
  // not look it up by name.
  object->setDefaults();
  object->definitionName.empty();
  object->definition = def;
  // Only new objects get a "TPO" name and join the actor list; recycled ones keep theirs. reset()
  // restarts the numbering at 0.
  if (!recycled) {
    std::snprintf(object->name, sizeof object->name, "TPO%d", nextTransientID++);
    if (gGameBase) gGameBase->addActorToList(object);
  }
  object->setPos(&position, &matrix);
  object->setupUngracefully();
  // The dynamic flag is what makes die() send the object back to the recycler.
  object->flags |= eFlag_Dynamic;
  object->wakeUp();
  return object;
}

void CPhysicsObjectBase::die() {
  // Saved by saveState. loadState calls die() again when it is set.
  dieCalled = 1;
  CActorBase::detachMe();
  activateBody();
  hitPoints = 0.0f;
  // Every joint slot is destroyed, which also unregisters any script reference to the joint.
  for (int i = 0; i < kMaxJoints; ++i) destroyJoint(i);
  const CPhysicsObjectProperties* props = objectProperties();
  // The break effect plays on death only for objects with non-zero chance.
  if (props && props->chance != 0.0f) startEffect(props->breakEffectName, pos, rotation);
  if (gGameBase) gGameBase->enableActor(this, false);
  if (flags & eFlag_Dynamic) addToTransientRecycler();
}

void CPhysicsObjectBase::addToTransientRecycler() {
  if (gGameBase) gGameBase->addActorToTransientRecycler(this);
}

// ---- collisions as damage ---------------------------------------------------------------------

float CPhysicsObjectBase::collisionToDamageGetColliderInvMass(const SCollisionNotify& notice) const {
  return notice.values[0];
}

bool CPhysicsObjectBase::convertCollisionToDamage(int count, SCollisionNotify* notices) {
  SDamageInfo damage;
  damage.damageType = eDamageGeneric;
  damage.strength = 0.0f;
  // Used when there is no body. Zero mass gives zero inverse mass, which counts as immovable.
  float ownInverseMass = 0.0f;
  if (!body) {
    const float mass = getMass();
    ownInverseMass = mass > 0.0f ? 1.0f / mass : 0.0f;
  }
  const float spin = getAngularVelocity().length();
  const CPhysicsObjectProperties* props = objectProperties();
  // With no properties, factor is zero, so no damage results and no sounds are checked.
  const float threshold = props ? props->damageThreshold : kDefaultDamageThreshold;
  const float factor = props ? props->firstValue : 0.0f;
  bool hard = false, impact = false, sliding = false;
  int hits = 0;
  CVector positionSum(0, 0, 0), normalSum(0, 0, 0);
  for (int i = 0; i < count && notices; ++i) {
    SCollisionNotify& notice = notices[i];
    // Any notice, even one skipped below, marks contact.
    contactState = 1;
    if (!notice.flags[0]) continue;
    // The notice carries the other party's velocity from before the step that
    // made the contact; ours must be from before it too. Read now, after the
    // frame's steps, a fall onto the ground has already been stopped (or
    // bounced back up) by the contact and its closing speed is zero or less.
    const CVector own = pointVelocityBeforeFrame(notice.result.position);
    const CVector relative = notice.vectors[0] - own;
    // Hard means a relative speed of at least 5, since 25 is its square.
    if (relative * relative >= 25.0f) hard = true;
    const CVector& normal = notice.result.normal;
    // Sliding means moving nearly along the surface (cross product with the unit normal above
    // 0.95) while spinning slowly. Any other contact counts as an impact.
    if (crossProduct(normal, own.normalized()).length() > 0.95f && spin < 5.0f)
      sliding = true;
    else
      impact = true;
    const float inverseMass = body ? computeInvEffectiveMass(body, notice.result) : ownInverseMass;
    const float total = inverseMass + collisionToDamageGetColliderInvMass(notice);
    // Both masses infinite, or a NaN total, contributes no damage.
    if (!(total > 0.0f)) continue;
    const bool noNormal = normal.x == 0.0f && normal.y == 0.0f && normal.z == 0.0f;
    // Closing speed along the normal, or the full relative speed when there is no normal.
    const float speed = noNormal ? relative.length() : -(relative * normal);
    // Damage is what exceeds the threshold. Example: speed 3 and an effective mass of 20 lbs
    // against a threshold of 50 give an excess of 10; factor 0.5 makes that strength 5.
    const float excess = speed * gPhysics->convertMassToLbs(1.0f / total) - threshold;
    if (!(excess > 0.0f)) continue;
    const float strength = excess * factor;
    // The first damaging notice supplies the record. Strength is the largest across notices, and
    // position and normal are averaged over damaging notices only.
    if (hits == 0) {
      damage.collisionNotify = notice;
      damage.collisionNotify.result.context.actor = notice.other.actor;
    }
    positionSum += notice.result.position;
    normalSum += normal;
    ++hits;
    if (strength > damage.strength) damage.strength = strength;
  }
  // The impact sound is rate-limited by the cooldown. Sliding only sets contactState to 2 and asks
  // for processing.
  if (hard && props) {
    if (impact && props->sound2 && impactCooldown <= 0.0f) {
      props->sound2.startNotified(pos, impactInstance, this);
      impactCooldown = kImpactCooldown;
      flags |= eFlag_Processable;
    }
    if (sliding && props->sound3) {
      contactState = 2;
      flags |= eFlag_Processable;
    }
  }
  if (!(damage.strength > 0.0f)) return false;
  // hits is at least 1 here, because positive strength needs a damaging notice.
  damage.collisionNotify.result.position = positionSum / float(hits);
  normalSum.normalize();
  damage.collisionNotify.result.normal = normalSum;
  damage.damageType = eDamageGeneric;
  damage.collisionNotify.flags[0] = 0;
  damage.collisionNotify.flags[1] = 0;
  return getHurt(damage);
}
