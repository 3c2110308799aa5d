// Contact rules that read the actors: the conveyor belt's motion, the
// character's feet, and the repair of jointed bodies caught across an object.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "actors/conbelt.h"
#include "core/bounding_box.h"
#include "host/vi/vi.h"
#include "physics/collision_std.h"
#include "physics/physics.h"
#include "physics/sweep.h"
#include "physics_fixture.h"

namespace {

class CFeet : public CActor {
public:
  static inline int fileVersion = 1;
  static inline CEntityClassType registryEntry{"CFeet", nullptr, &fileVersion, 1, &CActor::registryEntry,
                                               int(sizeof(CActor)), nullptr};
  const CEntityClassType* getClassType() const override { return &registryEntry; }
};

struct ContactRules : ::testing::Test {
  ContactRules() {
    gSweepObjects->init();
    gSweepObjects->reset();
    CBoundingBox3D level;
    level.min = CVector(-200, -50, -200);
    level.max = CVector(200, 50, 200);
    gSweepObjects->initQuadtree(level);
    hostVISetTvFormat(VI_NTSC);
    gPhysics->init();
    group = JointGroupCreate(0);
    context = {gPhysics->mainWorld, gPhysics->mainSpace, group};
  }
  ~ContactRules() override {
    JointGroupDestroy(group);
    for (dxGeom* g : geoms) GeomDestroy(g);
    while (gPhysics->mainWorld->firstBody) BodyDestroy(gPhysics->mainWorld->firstBody);
    gPhysics->kill();
    gSweepObjects->reset();
    gSweepObjects->freeQuadtree();
  }
  dxGeom* boxGeom(dxBody* body, EGeomMaterial material, CActor* actor = nullptr) {
    dxGeom* g = CreateBox(nullptr, 1, 1, 1);
    if (body) GeomSetBody(g, body);
    g->material = material;
    if (actor) GeomSetActor(g, actor);
    geoms.push_back(g);
    return g;
  }
  // One contact at `pos` with normal +y and the given depth.
  const Contact* touch(dxGeom* g1, dxGeom* g2, const float* pos, float depth = 0.005f) {
    ContactGeom c = {};
    std::memcpy(c.pos, pos, 3 * sizeof(float));
    c.normal[1] = 1.0f;
    c.depth = depth;
    if (gPhysics->processContacts(&context, g1, g2, &c, 1) != 1) return nullptr;
    return &contactGroupJoint(g1->body->contacts->group, 0)->contact;
  }
  dxJointGroup* group;
  SPhysicsContext context;
  std::vector<dxGeom*> geoms;
};

}  // namespace

TEST_F(ContactRules, ConveyorCarriesAlongItsDirectionOnlyWhileEnabled) {
  const float on[3] = {0, 0.5f, 0};
  struct Case {
    int direction;
    bool enabled;
    CVector frictionDir;   // zero: no motion
  } cases[] = {
      {1, true, {-1, 0, 0}},  // the belt is turned: its local z is world -x
      {2, true, {1, 0, 0}},   {3, true, {0, 0, -1}}, {4, true, {0, 0, 1}},
      {0, true, {0, 0, 0}},   {1, false, {0, 0, 0}},
  };
  for (const Case& k : cases) {
    CConbelt belt;
    CActorBase::rotationFromAngles(CEulerAngles(0, -1.5707964f, 0), belt.rotation);
    ASSERT_NEAR(belt.rotation.xformB2I(CVector(0, 0, 1)).x, -1.0f, 1e-6f);
    belt.movementSpeed = 4.0f;
    belt.currentDirection = k.direction;
    if (!k.enabled) belt.createStatus = CActorBase::kCreateStatusDisabled;
    dxBody* box = makeBox(gPhysics->mainWorld, 0, 1, 0);
    box->autoDisableTimer = 0.25f;
    const Contact* c = touch(boxGeom(box, 0), boxGeom(nullptr, 5, &belt), on);
    ASSERT_NE(c, nullptr);
    if (k.frictionDir.lengthSq() == 0.0f) {
      EXPECT_EQ(c->surface.mode, 0x3014) << k.direction;
      EXPECT_EQ(box->autoDisableTimer, 0.25f);
      continue;
    }
    EXPECT_EQ(c->surface.mode, 0x3076) << k.direction;
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(c->frictionDir[i], k.frictionDir[i], 1e-6f) << k.direction;
    EXPECT_EQ(c->surface.motion1, 4.0f);
    EXPECT_EQ(c->surface.motion2, 0.0f);
    EXPECT_EQ(box->autoDisableTimer, 1.0f);
  }
  // An actor of another class on the conveyor material carries nothing.
  CFeet notABelt;
  dxBody* box = makeBox(gPhysics->mainWorld, 0, 1, 0);
  EXPECT_EQ(touch(boxGeom(box, 0), boxGeom(nullptr, 5, &notABelt), on)->surface.mode, 0x3014);
}

TEST_F(ContactRules, CharacterFeetSinkLessAndItsSidesSlide) {
  // The character's body sits at y = 1 with its centre of gravity 0.2 ft up.
  CFeet feet;
  feet.setBoundingBox(CBoundingBox3D{CVector(-0.5f, -0.3f, -0.5f), CVector(0.5f, 0.7f, 0.5f)});
  ASSERT_NEAR(feet.getBodyCog().y, 0.2f, 1e-6f);
  struct Case {
    const char* what;
    float y;        // contact height
    float vx;       // body velocity
    float friction, depth;
  } cases[] = {
      {"0.5 ft above the feet", 1.5f, 0, 0.001f, 0.005f},
      {"standing foot", 1.0f, 0, 0.82f, 0.0f},
      {"walking foot", 1.0f, 3, 0.05f, 0.005f},
      {"just at the limit", 1.1f, 0, 0.82f, 0.0f},
  };
  for (const Case& k : cases) {
    dxBody* body = makeBox(gPhysics->mainWorld, 0, 1, 0);
    body->linearVel[0] = k.vx;
    const float at[3] = {0, k.y, 0};
    const Contact* c = touch(boxGeom(body, 12, &feet), boxGeom(nullptr, 0), at);
    ASSERT_NE(c, nullptr) << k.what;
    EXPECT_FLOAT_EQ(c->surface.friction, k.friction) << k.what;
    EXPECT_FLOAT_EQ(c->geom.depth, k.depth) << k.what;
    EXPECT_EQ(c->surface.mode & 0x4, 0) << k.what;
    EXPECT_EQ(c->surface.bounce, 0.0f) << k.what;
  }
  dxBody* body = makeBox(gPhysics->mainWorld, 0, 1, 0);
  const float at[3] = {0, 1, 0};
  EXPECT_DEATH(touch(boxGeom(body, 12), boxGeom(nullptr, 0), at), "nearCallback - Bad actor cast to character");
}

namespace {

// Contact records of b and o against t, from opposite sides along x.
struct Pinch {
  dxJointContactGroup* a;
  dxJointContactGroup* b;
};

Pinch pinch(dxWorld* w, dxJointGroup* group, dxBody* b, dxGeom* gb, dxBody* o, dxGeom* go, dxGeom* t) {
  const float pa[1][3] = {{-0.5f, 0, 0}}, po[1][3] = {{0.5f, 0, 0}};
  const float left[3] = {-1, 0, 0}, right[3] = {1, 0, 0};
  Pinch p;
  p.a = makeContacts(w, group, b, t->body, pa, 1, left, 0.05f);
  p.a->geom1 = gb;
  p.a->geom2 = t;
  p.b = makeContacts(w, group, o, t->body, po, 1, right, 0.1f);
  p.b->geom1 = go;
  p.b->geom2 = t;
  return p;
}

}  // namespace

TEST_F(ContactRules, JointedBodiesAcrossAnObjectArePulledToTheHeavierSideOrBentAroundIt) {
  dxWorld* w = gPhysics->mainWorld;
  {
    // A light body and a heavy one, jointed, on both sides of a static wall:
    // the light one is put through to the heavy side.
    dxBody* b = makeBox(w, -1, 0, 0, 1.0f);
    dxBody* o = makeBox(w, 1, 0, 0, 10.0f);
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, b, o);
    dxGeom* gb = boxGeom(b, 0);
    dxGeom* go = boxGeom(o, 0);
    dxGeom* wall = boxGeom(nullptr, 0);
    pinch(w, group, b, gb, o, go, wall);
    gPhysics->jointedContactList.count = 1;
    gPhysics->jointedContactList.geoms[0] = gb;
    gPhysics->checkJointedBodyCollisions(&context);
    EXPECT_FLOAT_EQ(b->position[0], -1.0f + 2.0f + 0.1f);   // s + the deepest contact of the heavy side
    EXPECT_EQ(o->position[0], 1.0f);

    // Both sides held by the static world: nothing moves.
    b->position[0] = -1.0f;
    dxJoint* holdB = JointCreateBall(w, nullptr);
    JointAttach(holdB, b, nullptr);
    dxJoint* holdO = JointCreateBall(w, nullptr);
    JointAttach(holdO, o, nullptr);
    gPhysics->checkJointedBodyCollisions(&context);
    EXPECT_EQ(b->position[0], -1.0f);
    JointDestroy(holdB);
    JointDestroy(holdO);
    JointDestroy(j);
    JointGroupClear(group);
    b->contacts = o->contacts = nullptr;
  }
  {
    // The object between them outweighs both: the contact normals bend away
    // from its centre, which lies above the pair.
    dxBody* b = makeBox(w, -1, 0, 0, 1.0f);
    dxBody* o = makeBox(w, 1, 0, 0, 2.0f);
    dxBody* heavy = makeBox(w, 0, 1, 0, 100.0f);
    dxJoint* j = JointCreateBall(w, nullptr);
    JointAttach(j, b, o);
    dxGeom* gb = boxGeom(b, 0);
    dxGeom* go = boxGeom(o, 0);
    dxGeom* t = boxGeom(heavy, 0);
    Pinch p = pinch(w, group, b, gb, o, go, t);
    gPhysics->jointedContactList.count = 1;
    gPhysics->jointedContactList.geoms[0] = gb;
    gPhysics->checkJointedBodyCollisions(&context);
    const float* na = contactGroupJoint(p.a, 0)->contact.geom.normal;
    const float* nb = contactGroupJoint(p.b, 0)->contact.geom.normal;
    const float l = std::sqrt(1.0f + 0.01f);
    EXPECT_NEAR(na[0], -1.0f / l, 1e-6f);
    EXPECT_NEAR(na[1], -0.1f / l, 1e-6f);
    EXPECT_NEAR(nb[0], 1.0f / l, 1e-6f);
    EXPECT_NEAR(nb[1], -0.1f / l, 1e-6f);
    EXPECT_EQ(b->position[0], -1.0f);
    JointDestroy(j);
  }
}
