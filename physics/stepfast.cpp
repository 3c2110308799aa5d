/*
 * Runs one step over a world's enabled bodies. Disabled bodies joined to them are woken, and a
 * depth-first walk over joints and contact groups splits the bodies into islands. The enabled list
 * is then relinked so each island is a consecutive run, and one solver instance gets flat body,
 * joint and contact arrays. Bodies and joints carry a tag that the walk sets on first reach, so
 * every tag is cleared before the walk starts. postSolverStep finds islands from the islandIndex
 * the walk wrote and from the relinked order, so it must follow the walk.
 */
#include "physics/stepfast.h"

#include <cstring>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"
#include "core/scratch_memory.h"
#include "physics/collision_kernel.h"
#include "physics/joint.h"
#include "physics/velocity.h"

namespace {

// Per-step arrays: the scratch stack when it is set up and has room, the MEM2
// heap otherwise. Released in reverse order of taking.
class StepScratch {
public:
  // Rounds up to a multiple of 16, so 20 bytes take 32 and 0 takes 16. The scratch stack is used
  // only while the block plus 16 more bytes still fits in kScratchMemorySize; otherwise the MEM2
  // heap is used and running out is fatal.
  void* take(int bytes) {
    bytes = (bytes + 15) & ~15;
    if (bytes == 0) bytes = 16;
    void* p = nullptr;
    bool scratch = false;
    if (gScratchMemory && gScratchMemoryStackPtr &&
        (gScratchMemoryStackPtr - gScratchMemory) + bytes + 16 <= kScratchMemorySize) {
      p = pushScratchMemory(bytes);
      scratch = true;
    } else {
      p = ourMalloc2(bytes);
      if (!p) GTFO("processBodiesAndJoints - Out of memory");
    }
    // The block's origin is recorded so the destructor knows whether to pop it or free it.
    blocks_[count_] = {p, bytes, scratch};
    ++count_;
    return p;
  }
  // Releases newest first, since the scratch stack can be popped only in the reverse order of
  // pushing.
  ~StepScratch() {
    while (count_ > 0) {
      --count_;
      if (blocks_[count_].scratch) popScratchMemory(blocks_[count_].bytes);
      else ourFree(blocks_[count_].p);
    }
  }

private:
  struct Block {
    void* p;
    int bytes;
    bool scratch;
  };
  Block blocks_[8];
  int count_ = 0;
};

bool usable(const dxBody* b) { return b && !(b->flags & kBodyDisabled); }

}  // namespace

void WorldStepFast1(dxWorld* world, float dt, int maxIterations) { processBodiesAndJoints(world, dt); }

void processBodiesAndJoints(dxWorld* world, float dt) {
  if (world->enabledBodyCount <= 0) return;

  // Wake what the enabled bodies are joined to. A disabled body reached
  // through a contact joint is woken too, so that the walk below never meets
  // a body outside the enabled list.
  ++world->lockCount;
  for (dxBody* b = world->firstEnabledBody; b; b = b->nextEnabled) {
    for (dxJointNode* n = b->firstJoint; n; n = n->next)
      if (n->body && (n->body->flags & kBodyDisabled)) BodyEnableAlreadyLocked(n->body);
    for (dxContactNode* n = b->contacts; n; n = n->next) {
      if (!n->group || n->group->contactCount <= 0) continue;
      // Only the group's first contact joint is read for the bodies it touches.
      const dxJointContact* j = contactGroupJoint(n->group, 0);
      for (const auto& node : j->node)
        if (node.body && node.body != b && (node.body->flags & kBodyDisabled)) BodyEnableAlreadyLocked(node.body);
    }
  }
  --world->lockCount;

  int nb = world->enabledBodyCount;
  int nj = world->jointCount;
  int nc = world->contactCount;
  // With 10 bodies, 2 joints and 3 contacts the walk stack holds min(5, 10) = 5 entries; pushing
  // beyond it is fatal.
  int stackSize = nj + nc < nb ? nj + nc : nb;

  StepScratch scratch;
  auto** bodyArray = static_cast<dxBody**>(scratch.take(nb * static_cast<int>(sizeof(dxBody*))));
  auto** jointArray = static_cast<dxJoint**>(scratch.take(nj * static_cast<int>(sizeof(dxJoint*))));
  auto** contactArray = static_cast<dxJointContact**>(scratch.take(nc * static_cast<int>(sizeof(dxJointContact*))));
  auto** walk = static_cast<dxBody**>(scratch.take(stackSize * static_cast<int>(sizeof(dxBody*))));

  for (dxBody* b = world->firstEnabledBody; b; b = b->nextEnabled) b->tag = 0;
  for (dxJoint* j = world->firstJoint; j; j = j->next) j->tag = 0;
  // Contact joints are marked through the first joint of their record; the
  // records of this step are reached only through enabled bodies.
  for (dxBody* b = world->firstEnabledBody; b; b = b->nextEnabled)
    for (dxContactNode* n = b->contacts; n; n = n->next)
      if (n->group && n->group->contactCount > 0) contactGroupJoint(n->group, 0)->tag = 0;

  int bodyN = 0, jointN = 0, contactN = 0, island = 0;
  for (dxBody* start = world->firstEnabledBody; start; start = start->nextEnabled) {
    // A locked body never starts an island, but usable does not test the lock, so one can still be
    // drawn into an island through a joint or contact.
    if (start->tag || (start->flags & (kBodyLocked | kBodyDisabled))) continue;
    start->tag = 1;
    // A body gets its island index when first reached and enters bodyArray when popped, so each
    // island fills a contiguous stretch of bodyArray.
    start->islandIndex = island;
    bodyArray[bodyN++] = start;
    int sp = 0;
    dxBody* cur = start;
    for (;;) {
      for (dxJointNode* n = cur->firstJoint; n; n = n->next) {
        dxJoint* j = n->joint;
        if (!j->tag) {
          j->tag = 1;
          if (jointN >= nj) GTFO("processBodiesAndJoints - joint list exceeds the world's count");
          jointArray[jointN++] = j;
        }
        dxBody* o = n->body;
        if (usable(o) && !o->tag) {
          o->tag = 1;
          o->islandIndex = island;
          if (sp >= stackSize) GTFO("processBodiesAndJoints - island walk overflow");
          walk[sp++] = o;
        }
      }
      for (dxContactNode* n = cur->contacts; n; n = n->next) {
        dxJointContactGroup* g = n->group;
        if (!g || g->contactCount <= 0) continue;
        dxJointContact* first = contactGroupJoint(g, 0);
        // A group is entered once, through its first joint's tag, and its contact joints are
        // appended together.
        if (first->tag) continue;
        first->tag = 1;
        dxBody* o = first->node[0].body == cur ? first->node[1].body : first->node[0].body;
        if (usable(o) && !o->tag) {
          o->tag = 1;
          o->islandIndex = island;
          if (sp >= stackSize) GTFO("processBodiesAndJoints - island walk overflow");
          walk[sp++] = o;
        }
        if (contactN + g->contactCount > nc) GTFO("processBodiesAndJoints - contacts exceed the world's count");
        for (int i = 0; i < g->contactCount; ++i) contactArray[contactN++] = contactGroupJoint(g, i);
      }
      if (sp == 0) break;
      cur = walk[--sp];
      bodyArray[bodyN++] = cur;
    }
    ++island;
  }

  // Islands become consecutive runs of the enabled list.
  for (int i = 0; i < bodyN; ++i) {
    bodyArray[i]->prevEnabled = i > 0 ? bodyArray[i - 1] : nullptr;
    bodyArray[i]->nextEnabled = i + 1 < bodyN ? bodyArray[i + 1] : nullptr;
  }
  if (bodyN > 0) world->firstEnabledBody = bodyArray[0];

  auto* solver = static_cast<SSolverInstance*>(ourMalloc2(sizeof(SSolverInstance)));
  if (!solver) GTFO("CPhysics::startSolving - Out of memory");
  new (solver) SSolverInstance();
  solver->setup(world, bodyArray, bodyN, jointArray, jointN, contactArray, contactN, dt);
  solver->runSolver();
  solver->freeMemory();
  ourFree(solver);

  postSolverStep(world, dt);
}

// Collects at most enabledBodyCount bodies, marks their geoms dirty so the spaces recompute them,
// moves contacts to previousContacts, then applies auto-disable per island.
void postSolverStep(dxWorld* world, float dt) {
  int nb = world->enabledBodyCount;
  StepScratch scratch;
  auto** bodies = static_cast<dxBody**>(scratch.take(nb * static_cast<int>(sizeof(dxBody*))));
  int n = 0;
  for (dxBody* b = world->firstEnabledBody; b && n < nb; b = b->nextEnabled) bodies[n++] = b;

  for (int i = 0; i < n; ++i) {
    dxBody* b = bodies[i];
    for (dxGeom* g = b->firstGeom; g; g = g->bodyNext) {
      g->flags |= kGeomDirty | kGeomAABBBad | kGeomMovedSinceWorldTest;
      if (g->parentSpace) g->parentSpace->dirty(g);
    }
    // The sweep space counts a body without previousContacts as moving when it picks world-test
    // candidates.
    b->previousContacts = b->contacts;
    b->contacts = nullptr;
  }
  world->contactCount = 0;

  // Each run of equal islandIndex is one island. With timers 0.5 and 0.3 and dt 0.2 on a resting
  // island, every body gets 0.3, then 0.1, then 0, and is disabled.
  for (int s = 0; s < n;) {
    int e = s + 1;
    while (e < n && bodies[e]->islandIndex == bodies[s]->islandIndex) ++e;
    float maxTimer = 0.0f;
    bool resting = true;
    for (int i = s; i < e; ++i) {
      dxBody* b = bodies[i];
      if (b->autoDisableTimer > maxTimer) maxTimer = b->autoDisableTimer;
      // The negated test makes a NaN velocity count as moving.
      if (!(dLengthSq(b->linearVel) < 1.0f) || !(dLengthSq(b->angularVel) < 1.0f)) resting = false;
    }
    float t = 1.0f;
    if (resting) {
      t = maxTimer - dt;
      if (t < 0.0f) t = 0.0f;
    }
    for (int i = s; i < e; ++i) {
      bodies[i]->autoDisableTimer = t;
      if (t == 0.0f) BodyDisableAlreadyLocked(bodies[i]);
    }
    s = e;
  }
}
