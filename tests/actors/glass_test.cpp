// The breakable glass pane: its crack pattern against a reference computed
// from the formulas, the shared shard pool, breaking by damage, notices and
// scripts, the floor under it, queries, shards in flight and its drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "../render/recording_back_end.h"
#include "../world/level_fixture.h"
#include "actor_fixture.h"
#include "actors/glass.h"
#include "collision/collide_main.h"
#include "core/memory_stream.h"
#include "core/random.h"
#include "framework/tagged_text.h"
#include "core/str_list.h"
#include "core/tweak_table.h"
#include "framework/actor.h"
#include "framework/script_vm.h"
#include "game/damage_info.h"
#include "physics/collision_kernel.h"
#include "physics/collision_std.h"
#include "render/display_list.h"
#include <cstring>

namespace {

constexpr float kPi = 3.14159265358979f;

// Mirrors the game's random stream: each u() runs one linear congruential step, keeps the low 31
// bits and scales the result into [0, 1). Seed 1 gives 1103527590, so u() is about 0.5139. The
// tests compare gRandomNumber with the seed this leaves, so one u() has to match one draw by the
// pane.
struct Draws {
  int32_t seed;
  float u() {
    // The 31-bit mask keeps the seed non-negative, so dividing by 2^31 always gives a value below
    // 1.
    seed = int32_t((uint32_t(seed) * 1103515245u + 12345u) & 0x7fffffffu);
    return float(seed) * (1.0f / 2147483648.0f);
  }
};

// A polygon cut by the half-plane a*x + b*y <= c, written independently of
// the pane's clipping: inside corners kept, crossings added, in edge order.
std::vector<CVector> cutPolygon(const std::vector<CVector>& in, float a, float b, float c, bool& cut) {
  // Clips against one line, in the Sutherland–Hodgman style. A point exactly on the line counts as
  // inside.
  std::vector<CVector> out;
  for (size_t k = 0; k < in.size(); ++k) {
    const CVector& p = in[k];
    const CVector& q = in[(k + 1) % in.size()];
    // Signed distances of the edge's ends, scaled. A value of 0 or less means inside. Example: a =
    // 1, b = 0, c = 2 keeps x <= 2.
    const float sp = a * p.x + b * p.y - c, sq = a * q.x + b * q.y - c;
    if (sp <= 0) out.push_back(p);
    // An edge whose ends lie on opposite sides adds its crossing point. For sp = 1 and sq = -1 the
    // fraction is 0.5, the midpoint.
    if ((sp <= 0) != (sq <= 0)) {
      out.push_back(p + (q - p) * (sp / (sp - sq)));
      // `cut` is set only by a real crossing. A cell wholly outside returns no corners and leaves
      // `cut` unchanged.
      cut = true;
    }
  }
  return out;
}

// What the reference expects of one kept shard. `border` means some clip actually cut the cell.
struct SRefShard {
  std::vector<CVector> corners;
  bool border = false;
  CVector velocity, acceleration;
  CEulerAngles spin;
};

// Sized to the tweak maximums of 2 rings and 4 radials. The two counters record cells dropped for
// having more than 6 corners or fewer than 3.
struct SRefSpider {
  CVector vertex[2][4];
  std::vector<SRefShard> kept;   // in the order made
  int dropped7or8 = 0, droppedOutside = 0;
  int32_t finalSeed = 0;
};

// Draw order matters for the final seed. There are two draws per spider vertex, ring by ring. Then
// there are three draws per kept cell: spin, speed and fall. Dropped cells take no draws, so the
// end seed depends on how many cells survive clipping.
SRefSpider referenceSpider(int32_t seed, const CVector& size, const CVector& impact, int R, int N,
                           const CMatrix& rotation) {
  SRefSpider r;
  Draws d{seed};
  // The ring radii scale with the full diagonal, z included. For 4 x 4 x 0.1 that is about 5.66.
  const float L = size.length();
  for (int i = 0; i < R; ++i) {
    for (int j = 0; j < N; ++j) {
      const float u1 = d.u(), u2 = d.u();
      // Each ring is turned by i degrees. Spoke j sits at 2*pi*j/N, jittered by up to pi/N either
      // way. For i = 0, j = 0 and u1 = 0.5 the angle is 0.
      const float angle = float(i) * kPi / 180.0f + float(j) * 2 * kPi / float(N) - kPi / float(N) + u1 * 2 * kPi / float(N);
      // Ring i of R sits at L*(i+1)/R, plus or minus L/(8R). With R = 1 and L of about 5.66, the
      // radius lies between about 4.95 and 6.37, outside a 4 x 4 pane hit near its centre.
      const float radius = L * float(i + 1) / float(R) - L / (8.0f * float(R)) + u2 * L / (4.0f * float(R));
      r.vertex[i][j] = CVector(impact.x + std::cos(angle) * radius, impact.y + std::sin(angle) * radius, 0);
    }
  }
  for (int i = 0; i < R; ++i) {
    for (int j = 0; j < N; ++j) {
      // The last spoke wraps round to pair with the first. With N = 2 the two cells use the same
      // spokes in opposite orders.
      const int k = (j + 1) % N;
      std::vector<CVector> cell;
      // Cells in the innermost ring are triangles from the impact point. The others are quads
      // between adjacent rings.
      if (i == 0)
        cell = {CVector(impact.x, impact.y, 0), r.vertex[0][j], r.vertex[0][k]};
      else
        cell = {r.vertex[i - 1][j], r.vertex[i][j], r.vertex[i][k], r.vertex[i - 1][k]};
      bool cut = false;
      // The pane spans x in [-w/2, w/2] and y in [0, h] locally. It is clipped right, top, left,
      // then bottom. Each clip can add a corner, so a quad can reach 8.
      cell = cutPolygon(cell, 1, 0, size.x / 2, cut);
      cell = cutPolygon(cell, 0, 1, size.y, cut);
      cell = cutPolygon(cell, -1, 0, size.x / 2, cut);
      cell = cutPolygon(cell, 0, -1, 0, cut);
      // Both counters are taken before the skip, so the test can confirm that the cases reached
      // both drop rules.
      if (cell.size() > 6) ++r.dropped7or8;
      if (cell.size() < 3) ++r.droppedOutside;
      if (cell.size() < 3 || cell.size() > 6) continue;
      SRefShard s;
      s.corners = cell;
      s.border = cut;
      // The centre is the plain average of the corners, not the area centroid.
      CVector c(0, 0, 0);
      for (const CVector& v : cell) c = c + v;
      c = c * (1.0f / float(cell.size()));
      // The spin comes from the orientation toward the impact, scaled by a single draw k3 in [2,
      // 4).
      const CEulerAngles to = delta2Orient(impact - c);
      const float k3 = 2 + 2 * d.u();
      s.spin = CEulerAngles(to.pitch * k3, to.heading * k3, to.bank * k3);
      // The z of 1 lifts every shard out of the plane, even one centred on the impact. After
      // normalising, the speed is 4 to 5.
      CVector away(c.x - impact.x, c.y - impact.y, 1);
      away.normalize();
      s.velocity = away * (4 + d.u());
      // A downward pull of 31 to 33 along y, passed through the pane's rotation with xformI2B.
      // This is why headings change the expected acceleration.
      s.acceleration = rotation.xformI2B(CVector(0, -(31 + 2 * d.u()), 0));
      r.kept.push_back(s);
    }
  }
  r.finalSeed = d.seed;
  return r;
}

// The first seed from `from` whose pattern keeps at least `kept` shards,
// `border` of the last two touching the border (-1: any).
int32_t seedKeeping(int kept, const CVector& impact, int R, int N, int border = -1, int32_t from = 1) {
  // Rotation does not affect which cells are kept, so identity serves for the search.
  CMatrix identity;
  identity.identity();
  // Searches upward with no limit, so callers ask only for counts and border mixes that some seed
  // gives.
  for (int32_t seed = from;; ++seed) {
    // Uses the default pane size, which matches panes the fixture builds without resizing.
    const SRefSpider r = referenceSpider(seed, CVector(4, 4, 0.1f), impact, R, N, identity);
    if (int(r.kept.size()) < kept) continue;
    if (border >= 0) {
      int n = 0;
      // Only the last two kept shards are counted, because the shared pool has two slots.
      for (size_t i = r.kept.size() >= 2 ? r.kept.size() - 2 : 0; i < r.kept.size(); ++i) n += r.kept[i].border;
      if (n != border) continue;
    }
    return seed;
  }
}

// Walks the `next` links from `list` looking for the shard's address.
bool inList(const SPiece* list, const SPiece* p) {
  for (; list; list = list->next)
    if (list == p) return true;
  return false;
}
int listLength(const SPiece* list) {
  int n = 0;
  for (; list; list = list->next) ++n;
  return n;
}

// A character for collision notices.
class CTestCharacter : public CCharacterBase {
public:
  // Reports the character class, so a pane treats notices from it as a character hit.
  const CEntityClassType* getClassType() const override { return &CCharacterBase::registryEntry; }
};
class CBall : public CActor {
public:
  const CEntityClassType* getClassType() const override { return &CActor::registryEntry; }
};
// Rests on the pane and counts the notices it gets.
class CRester : public CActor {
public:
  const CEntityClassType* getClassType() const override { return &CActor::registryEntry; }
  // Counts each notice and keeps its kind, then passes it on so the base class handling still
  // runs.
  void restingOnActorNotify(SRestingOnActorNotify& n) override {
    ++notices;
    kind = n.kind;
    CActor::restingOnActorNotify(n);
  }
  int notices = 0;
  int kind = -1;
};

class Glass : public ActorFixture {
protected:
  void SetUp() override {
    ActorFixture::SetUp();
    // Tests set gRandomNumber themselves. The seed is saved here and restored in TearDown.
    savedSeed = gRandomNumber.load();
    // The shard pool is static and shared by every pane, so each test starts and ends with it
    // empty.
    CGlass::clearPiecePool();
    game.m_fUnscaledFrameTime = 1.0f / 30.0f;
  }
  void TearDown() override {
    // Panes go first. Destroying a pane releases the slots it owns, so the pool clear that follows
    // finds no dead owners.
    panes.clear();
    CGlass::clearPiecePool();
    gRandomNumber.store(savedSeed);
    ActorFixture::TearDown();
  }
  // A pane set up without textures (two warnings) at `position`.
  CGlass& pane(const CVector& position = CVector(0, 0, 0), float heading = 0.0f) {
    // Panes live behind unique_ptr so their addresses stay fixed while shards hold them as owner.
    panes.push_back(std::make_unique<CGlass>());
    CGlass& g = *panes.back();
    // Empty texture names are what give the two warnings.
    g.glassTexture.setName("");
    g.reflectionMap.setName("");
    g.pos = position;
    g.orient = CEulerAngles(0, heading, 0);
    String error;
    CStrList warnings;
    // EXPECT rather than ASSERT, because this helper returns a reference.
    EXPECT_TRUE(g.setup(error, warnings)) << (const char*)error;
    return g;
  }
  std::vector<std::unique_ptr<CGlass>> panes;
  int32_t savedSeed = 0;
};

}  // namespace

TEST_F(Glass, SetupBuildsTheBoxAndWarnsAboutMissingTextures) {
  CGlass g;
  EXPECT_EQ(CGlass::registryEntry.latestFileVersion, 23);
  EXPECT_STREQ(g.materialName, "Glass");
  EXPECT_STREQ(g.glassTexture.name, "REDSPARK.tga");
  EXPECT_STREQ(g.reflectionMap.name, "reflect.tga");
  EXPECT_EQ(g.opacity, 0.5f);
  EXPECT_EQ(g.glassSize, CVector(4, 4, 0.1f));
  g.glassTexture.setName("");
  g.reflectionMap.setName("");
  g.glassSize = CVector(3, 2, 5);
  g.pos = CVector(1, 2, 3);
  String error;
  CStrList warnings;
  ASSERT_TRUE(g.setup(error, warnings)) << (const char*)error;
  // The depth is forced to 0.1 whatever was set.
  EXPECT_EQ(g.glassSize.z, 0.1f);
  // The local box is centred in x and z and rises from 0 to the height. The pane's origin is the
  // middle of its bottom edge.
  EXPECT_EQ(g.localBox.min, CVector(-1.5f, 0, -0.05f));
  EXPECT_EQ(g.localBox.max, CVector(1.5f, 2, 0.05f));
  EXPECT_EQ(g.flags & 0xD, 0x5u);
  ASSERT_EQ(warnings.count, 2);
  EXPECT_STREQ(warnings[0], "No Gen2 texture provided for actor .");
  EXPECT_STREQ(warnings[1], "No Gen2 reflection map texture provided for actor .");
  ASSERT_NE(g.physicsBox, nullptr);
  EXPECT_EQ(GeomGetMaterial(g.physicsBox), 8);
  EXPECT_EQ(g.physicsBox->categoryBits, 0x4u);
  EXPECT_EQ(GeomGetCollideBits(g.physicsBox), 0x10DFu);
  EXPECT_EQ(GeomGetGroundType(g.physicsBox), 12);
  EXPECT_TRUE(GeomIsEnabled(g.physicsBox));
  EXPECT_EQ(g.physicsBox->notifyContactThreshold, 0.0f);
  EXPECT_EQ(g.physicsBox->actor, &g);
  const float* p = GeomGetPosition(g.physicsBox);
  // The physics box is centred half a height above the position: (1, 2 + 1, 3).
  EXPECT_EQ(CVector(p[0], p[1], p[2]), CVector(1, 3, 3));
  float sides[3];
  GeomBoxGetLengths(g.physicsBox, sides);
  // Each side of the physics box is 0.01 longer than the pane.
  EXPECT_FLOAT_EQ(sides[0], 3.01f);
  EXPECT_FLOAT_EQ(sides[1], 2.01f);
  EXPECT_FLOAT_EQ(sides[2], 0.11f);
  g.onEnabled(false);
  EXPECT_FALSE(GeomIsEnabled(g.physicsBox));
}

TEST_F(Glass, TheTweakTableGivesTheCrackCountsAndSetupHoldsThemToTheTable) {
  CEntityClassTypeRegistry registry(4);
  // Registers the two crack counts as tweak variables.
  CGlass::initClass(&registry);
  CGlobalVariable* rings = gGVars.findMember("Glass", "Ring Count");
  CGlobalVariable* radials = gGVars.findMember("Glass", "Radial Count");
  ASSERT_NE(rings, nullptr);
  ASSERT_NE(radials, nullptr);
  EXPECT_EQ(rings->pointer, &CGlass::sGVar_iCount);
  // The maximums of 2 rings and 4 radials match the spider vertex table.
  EXPECT_EQ(rings->maximum, 2.0f);
  EXPECT_EQ(radials->maximum, 4.0f);
  EXPECT_TRUE(rings->flags & 1);
  // A newly built pane takes the current tweak value as its radial count.
  gGVars.set("Glass", "Radial Count", 3, false);
  CGlass made;
  EXPECT_EQ(made.iRadialCount, 3);
  // Restores the default of 2 radials and removes both variables so later tests do not see them.
  gGVars.set("Glass", "Radial Count", 2, false);
  gGVars.remove("Glass", "Ring Count");
  gGVars.remove("Glass", "Radial Count");

  // Level text past the crack table is held to it; 0 stays (no shards).
  const struct {
    int rings, radials, wantRings, wantRadials;
  } rows[] = {{7, 9, 2, 4}, {-1, 3, 0, 3}, {0, 0, 0, 0}, {2, 4, 2, 4}};
  for (const auto& r : rows) {
    CGlass g;
    g.glassTexture.setName("");
    g.reflectionMap.setName("");
    g.iRingCount = r.rings;
    g.iRadialCount = r.radials;
    String error;
    CStrList warnings;
    ASSERT_TRUE(g.setup(error, warnings));
    EXPECT_EQ(g.iRingCount, r.wantRings);
    EXPECT_EQ(g.iRadialCount, r.wantRadials);
    // Shatters with the clamped counts to show they are usable, including the zero case.
    g.shatter(CVector(0, 2, 0));
  }
}

// Spider vertices, kept cells, their lists, motion and the draws taken, for
// both tweak extremes and impacts in the middle, near an edge and near a corner.
TEST_F(Glass, TheCrackPatternMatchesTheReference) {
  struct Case {
    int rings, radials;
    CVector impact;
    float heading;
  };
  // Cases are an impact at the centre, one near the top-right corner, one near the left edge and
  // two off-centre. Headings are mixed in so the rotated fall differs.
  const Case cases[] = {{1, 2, {0, 2, 0}, 0},      {2, 4, {0, 2, 0}, 0.5f},   {2, 4, {1.8f, 3.8f, 0}, 0},
                        {2, 3, {-1.9f, 0.2f, 0}, 1}, {1, 4, {0.5f, 1.0f, 0}, 2}, {2, 4, {-1.0f, 3.0f, 0}, 0}};
  int sevenOrEight = 0, outside = 0, border = 0, interior = 0;
  for (int32_t seed = 1; seed <= 40; ++seed) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " rings " << c.rings << " radials " << c.radials
                                      << " impact " << c.impact.x << "," << c.impact.y);
      // A pane placed away from the origin and turned, so any confusion between world and local
      // space would show.
      CGlass& g = pane(CVector(3, 1, -2), c.heading);
      g.iRingCount = c.rings;
      g.iRadialCount = c.radials;
      const SRefSpider ref = referenceSpider(seed, g.glassSize, c.impact, c.rings, c.radials, g.rotation);
      gRandomNumber = seed;
      g.spider(c.impact);
      // Equal end seeds mean the pane drew exactly as many numbers as the reference.
      EXPECT_EQ(gRandomNumber.load(), ref.finalSeed);
      for (int i = 0; i < c.rings; ++i)
        for (int j = 0; j < c.radials; ++j) {
          EXPECT_NEAR(CGlass::spiderVertex[i][j].x, ref.vertex[i][j].x, 1e-4f);
          EXPECT_NEAR(CGlass::spiderVertex[i][j].y, ref.vertex[i][j].y, 1e-4f);
        }
      sevenOrEight += ref.dropped7or8;
      outside += ref.droppedOutside;
      // The pool keeps the last two shards made: the last in the slot taken last.
      const int made = int(ref.kept.size());
      // Only the last two shards are left in the pool. Earlier ones had their slots taken back.
      for (int back = 0; back < std::min(made, 2); ++back) {
        const SRefShard& want = ref.kept[size_t(made - 1 - back)];
        // nextPiece is the slot to take next, so the last shard sits in the other slot and the one
        // before it in nextPiece. With nextPiece 0: back 0 reads slot 1 and back 1 reads slot 0.
        // The +2 keeps the index non-negative.
        const SPiece& got = CGlass::pieceList[(CGlass::nextPiece + 1 - back + 2) % 2];
        ASSERT_EQ(got.owner, &g);
        ASSERT_EQ(got.cornerCount, int(want.corners.size()));
        for (int k = 0; k < got.cornerCount; ++k) {
          EXPECT_NEAR(got.corners[k].x, want.corners[size_t(k)].x, 1e-4f);
          EXPECT_NEAR(got.corners[k].y, want.corners[size_t(k)].y, 1e-4f);
        }
        EXPECT_EQ(got.touchesBorder != 0, want.border);
        // Cut cells hang in frameList and whole cells go to interiorList.
        EXPECT_TRUE(inList(want.border ? g.frameList : g.interiorList, &got));
        (want.border ? border : interior) += 1;
        EXPECT_NEAR(got.velocity.x, want.velocity.x, 1e-4f);
        EXPECT_NEAR(got.velocity.y, want.velocity.y, 1e-4f);
        EXPECT_NEAR(got.velocity.z, want.velocity.z, 1e-4f);
        EXPECT_NEAR(got.spin.pitch, want.spin.pitch, 1e-4f);
        EXPECT_NEAR(got.spin.heading, want.spin.heading, 1e-4f);
        EXPECT_NEAR(got.acceleration.x, want.acceleration.x, 1e-4f);
        EXPECT_NEAR(got.acceleration.y, want.acceleration.y, 1e-4f);
        EXPECT_NEAR(got.acceleration.z, want.acceleration.z, 1e-4f);
        // Fresh shards start with 2 seconds of life and no orientation.
        EXPECT_EQ(got.life, 2.0f);
        EXPECT_EQ(got.orientation.pitch, 0.0f);
      }
      // The lists hold exactly the shards still in the pool.
      EXPECT_EQ(listLength(g.frameList) + listLength(g.interiorList), std::min(made, 2));
      panes.clear();
      CGlass::clearPiecePool();
    }
  }
  // The table reached every rule.
  EXPECT_GT(sevenOrEight, 0);
  EXPECT_GT(outside, 0);
  EXPECT_GT(border, 0);
  (void)interior;   // the rings reach past a square pane: interior cells are rare
}

TEST_F(Glass, DefaultTweaksGiveOneTriangleWoundBothWays) {
  CGlass& g = pane();
  ASSERT_EQ(g.iRingCount, 1);
  ASSERT_EQ(g.iRadialCount, 2);
  // With one ring and two spokes both cells are the same triangle, with the corners in opposite
  // orders.
  gRandomNumber = seedKeeping(2, CVector(0, 2, 0), 1, 2);
  g.spider(CVector(0, 2, 0));
  const SPiece& a = CGlass::pieceList[0];
  const SPiece& b = CGlass::pieceList[1];
  ASSERT_EQ(a.owner, &g);
  ASSERT_EQ(b.owner, &g);
  ASSERT_EQ(a.cornerCount, b.cornerCount);
  EXPECT_NEAR(a.localCentre.x, b.localCentre.x, 1e-4f);
  EXPECT_NEAR(a.localCentre.y, b.localCentre.y, 1e-4f);
  // The opposite winding shows up as opposite front normals.
  EXPECT_NEAR(a.vertices[0].nz, -b.vertices[0].nz, 1e-6f);
  EXPECT_NEAR(std::fabs(a.vertices[0].nz), 1.0f, 1e-5f);
  // The back face turns the other way.
  EXPECT_EQ(a.vertices[a.cornerCount].nz, -a.vertices[0].nz);
  EXPECT_EQ(a.vertices[a.cornerCount].du[0], -1.0f);
  // Texture coordinates stretch the pane's texture over the whole pane.
  for (int k = 0; k < a.cornerCount; ++k) {
    // u = (x + 2)/4 and v = 1 - y/4 on the 4 x 4 pane. A corner at (0, 2) maps to (0.5, 0.5).
    EXPECT_NEAR(a.vertices[k].u, (2.0f + a.corners[k].x) / 4.0f, 1e-6f);
    EXPECT_NEAR(a.vertices[k].v, 1.0f - a.corners[k].y / 4.0f, 1e-6f);
  }
}

TEST_F(Glass, ACellWhollyOutsideThePaneClipsToNothing) {
  SPiece far, r;
  far.cornerCount = 3;
  far.corners[0] = CVector(5, 0, 0);
  far.corners[1] = CVector(6, 1, 0);
  far.corners[2] = CVector(5, 2, 0);
  // 2 is half the pane width. Every corner lies past x = 2, so nothing is kept.
  r.clipRight(far, 2);
  EXPECT_EQ(r.cornerCount, 0);
  // A cell that covers the whole pane keeps its four corners, cut at the border.
  SPiece big, a, b, c, d;
  big.cornerCount = 4;
  big.corners[0] = CVector(-9, -9, 0);
  big.corners[1] = CVector(9, -9, 0);
  big.corners[2] = CVector(9, 9, 0);
  big.corners[3] = CVector(-9, 9, 0);
  a.clipRight(big, 2);
  b.clipTop(a, 4);
  c.clipLeft(b, -2);
  // The bounds run right, top, left, bottom: 2, 4, -2 and 0. The left bound is given as a signed
  // x.
  d.clipBot(c, 0);
  ASSERT_EQ(d.cornerCount, 4);
  EXPECT_TRUE(d.touchesBorder);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(std::fabs(d.corners[k].x), 2.0f);
    EXPECT_TRUE(d.corners[k].y == 0.0f || d.corners[k].y == 4.0f);
  }
}

TEST_F(Glass, ASecondPaneTakesThePoolAndTheFirstSwitchesItselfOff) {
  CGlass& first = pane(CVector(0, 0, 0));
  CGlass& second = pane(CVector(10, 0, 0));
  const int32_t seed = seedKeeping(2, CVector(0, 2, 0), 1, 2);
  gRandomNumber = seed;
  // Both panes use the same seed, so the second pane needs both pool slots.
  first.shatter(CVector(0, 2, 0));
  ASSERT_EQ(listLength(first.interiorList) + listLength(first.frameList), 2);
  gRandomNumber = seed;
  second.shatter(CVector(10, 2, 0));
  // Taking a slot unlinks its shard from its previous owner's list.
  EXPECT_EQ(first.interiorList, nullptr);
  EXPECT_EQ(first.frameList, nullptr);
  EXPECT_EQ(listLength(second.interiorList) + listLength(second.frameList), 2);
  EXPECT_TRUE(first.isEnabled());
  // The first pane turns itself off only on its next process, once it has no shards left.
  first.process(1.0f / 30.0f);
  EXPECT_FALSE(first.isEnabled());

  // A third pane's setup clears the pool, unlinking the second pane's shards
  // first; so does destroying a pane that still owns slots.
  CGlass& third = pane(CVector(20, 0, 0));
  EXPECT_EQ(second.interiorList, nullptr);
  EXPECT_EQ(second.frameList, nullptr);
  for (const SPiece& slot : CGlass::pieceList) EXPECT_EQ(slot.owner, nullptr);
  gRandomNumber = seed;
  third.shatter(CVector(20, 2, 0));
  ASSERT_NE(CGlass::pieceList[0].owner, nullptr);
  // Destroying the pane also frees every slot it held.
  panes.pop_back();   // destroys the third pane
  for (const SPiece& slot : CGlass::pieceList) EXPECT_EQ(slot.owner, nullptr);
  second.process(1.0f / 30.0f);   // nothing left to walk
  EXPECT_FALSE(second.isEnabled());
}

TEST_F(Glass, RemovingAShardInNoListIsFatal) {
  CGlass& g = pane();
  SPiece stray;
  // fatalText catches the fatal message for a shard that is in neither list.
  EXPECT_NE(fatalText([&] { g.removePiece(&stray); }).find("CGlass::removePiece - Can't find it and shouldn't get here"),
            std::string::npos);
}

TEST_F(Glass, ACrackCountOfZeroBreaksThePaneWithoutShards) {
  CGlass& g = pane();
  g.iRingCount = 0;
  // Zero rings: the pane breaks with no shards and takes no draws, so the seed stays at 5.
  const int32_t before = gRandomNumber = 5;
  g.shatter(CVector(0, 2, 0));
  EXPECT_TRUE(g.isBroken());
  EXPECT_EQ(gRandomNumber.load(), before);
  g.process(1.0f / 30.0f);
  EXPECT_FALSE(g.isEnabled());
  CDisplayList list;
  // A broken pane with nothing left to draw adds no display node.
  EXPECT_FALSE(g.addToDisplayList(list));
}

TEST_F(Glass, TheConditionGuardsDamageAndTheCallbackRunsBeforeTheBreak) {
  // These are statics because the native callbacks are lambdas without captures.
  static int answer = 0;
  static int brokenInCallback = -1;
  static CGlass* self = nullptr;
  brokenInCallback = -1;
  VelmorVirtualMachine::init();
  CGlass& g = pane();
  self = &g;
  // The condition's answer is written as a 4-byte int into the start of the frame.
  g.breakableCondition.setNativeFunction([](uint8_t* frame) {
    const int32_t result = answer;
    std::memcpy(frame, &result, 4);
  });
  // Records whether the pane already counted as broken when the event ran.
  g.eventToRaiseWhenBroken.setNativeFunction([](uint8_t*) { brokenInCallback = self->isBroken(); });
  answer = 0;
  SDamageInfo damage;
  damage.collisionNotify.result.position = CVector(0, 2, 0);
  // getHurt returns true even when the condition refuses the break.
  EXPECT_TRUE(g.getHurt(damage));
  EXPECT_EQ(damage.flag292, 1);
  EXPECT_FALSE(g.isBroken());
  EXPECT_EQ(brokenInCallback, -1);
  answer = 1;
  SDamageInfo second;
  second.collisionNotify.result.position = CVector(0, 2, 0);
  EXPECT_TRUE(g.getHurt(second));
  EXPECT_TRUE(g.isBroken());
  // 0 shows the event ran before the pane was marked broken.
  EXPECT_EQ(brokenInCallback, 0);
  EXPECT_EQ(g.flags & 0xC, 0x8u);
  // Once broken, the box collides with nothing and is disabled.
  EXPECT_EQ(GeomGetCollideBits(g.physicsBox), 0u);
  EXPECT_FALSE(GeomIsEnabled(g.physicsBox));
  // 1.5 seconds pass before the first frame shard drops.
  EXPECT_EQ(g.dropTimer, 1.5f);
  self = nullptr;
  // The pane is destroyed while the virtual machine is still running.
  panes.clear();
  VelmorVirtualMachine::kill();
}

TEST_F(Glass, OnlyTheFirstQualifyingNoticeBreaksThePane) {
  CTestCharacter character;
  CBall ball;
  SCollisionNotify notices[3];
  notices[0].other.actor = &character;
  notices[0].result.position = CVector(-1, 1, 0);
  notices[1].other.actor = &ball;
  notices[1].result.position = CVector(1, 3, 0);
  notices[2].other.actor = &ball;
  // Notice 0 is the character, notice 1 is the ball at (1, 3) and notice 2 is the ball again.
  notices[2].result.position = CVector(0, 0.5f, 0);

  CGlass& a = pane();
  // The seed is chosen so that a hit at (1, 3) keeps at least one shard to check.
  gRandomNumber = seedKeeping(1, CVector(1, 3, 0), 1, 2);
  // Notice 0 is passed over because it is a character. Notice 1 breaks the pane and notice 2 is
  // not used.
  EXPECT_TRUE(a.convertCollisionToDamage(3, notices));
  ASSERT_TRUE(a.frameList || a.interiorList);
  ASSERT_TRUE(a.isBroken());
  // Notice 1's point broke it: every shard's distance is from (1, 3).
  for (const SPiece* p = a.frameList ? a.frameList : a.interiorList; p; p = p->next)
    EXPECT_NEAR(p->distanceToImpact, (CVector(1, 3, 0) - p->localCentre).length(), 1e-5f);
  // A pane that is already broken takes no more notices.
  EXPECT_FALSE(a.convertCollisionToDamage(3, notices));   // already broken

  CGlass& b = pane();
  b.breakOnCharCollision = 1;
  // With breakOnCharCollision set, the character notice alone is enough.
  EXPECT_TRUE(b.convertCollisionToDamage(1, notices));
  EXPECT_TRUE(b.isBroken());

  CGlass& c = pane();
  EXPECT_FALSE(c.convertCollisionToDamage(1, notices));   // a character alone
  EXPECT_FALSE(c.isBroken());
}

TEST_F(Glass, QueriesFollowThePurposeAndTheObstacleType) {
  CGlass& g = pane();
  // Casts a ray through the pane's middle, from z = -3 to z = 3. It returns whether it hit and, if
  // it did, the surface reported.
  auto ray = [&](int purpose) {
    CCollisionInfo q;
    q.setupRay(CVector(0, 2, -3), CVector(0, 2, 3));
    q.purpose = purpose;
    const bool hit = g.collideWithMe(q);
    return std::make_pair(hit, hit ? q.results[0].context.surface : -1);
  };
  // A hit reports surface 12, the same as the ground type given to the physics box.
  EXPECT_EQ(ray(0), std::make_pair(true, 12));
  EXPECT_EQ(ray(8), std::make_pair(true, 12));
  EXPECT_FALSE(ray(1).first);
  EXPECT_TRUE(ray(4).first);
  // Purpose 12 gets a hit only when obsType is 1. isAIObstacle is true only for type 3.
  for (int type : {0, 2, 3, 7}) {
    g.obsType = type;
    EXPECT_FALSE(ray(12).first) << type;
    EXPECT_EQ(g.isAIObstacle(nullptr), type == 3);
  }
  g.obsType = 1;
  EXPECT_TRUE(ray(12).first);
  CCollisionInfo q;
  q.setupRay(CVector(0, 2, -3), CVector(0, 2, 3));
  g.collideWithMe(q);
  // The query's own context surface stays 0, unlike the result's surface.
  EXPECT_EQ(q.context.surface, 0);
  g.shatter(CVector(0, 2, 0));
  // Shattering resets obsType, and after that no purpose hits.
  EXPECT_EQ(g.obsType, 0);
  for (int purpose : {0, 4, 8, 12}) EXPECT_FALSE(ray(purpose).first) << purpose;
}

TEST_F(Glass, TheFloorIsTheLowerOfTheTwoRaysOrNone) {
  CGlass& overGap = pane(CVector(0, 10, 0));
  // No level is loaded, so there is no floor. -999.9 stands for none.
  overGap.shatter(CVector(0, 12, 0));
  EXPECT_EQ(overGap.floorHeight, -999.9f);

  leveltest::CTestLevel level(1);
  // Floor at 3 under the front face only (z > 0), at 1 under the back face only.
  level.roomTree(0, {leveltest::floorY(3.0f, 8, 10), leveltest::floorY(1.0f, 8, -10)});
  ASSERT_TRUE(level.bsp({leveltest::leafNode(0)}));
  const struct {
    float x, want;
  } rows[] = {{0, 1.0f}, {-50, -999.9f}};
  for (const auto& r : rows) {
    CGlass& g = pane(CVector(r.x, 10, 0));
    g.shatter(CVector(r.x, 12, 0));
    EXPECT_EQ(g.floorHeight, r.want) << r.x;
  }
  // One side only: the missing one's -999.9 wins.
  level.roomTree(0, {leveltest::floorY(3.0f, 8, 10)});
  CGlass& oneSide = pane(CVector(0, 10, 0));
  oneSide.shatter(CVector(0, 12, 0));
  EXPECT_EQ(oneSide.floorHeight, -999.9f);
}

TEST_F(Glass, RestingActorsAreToldToLetGo) {
  CGlass& g = pane();
  CRester a, b;
  a.restOnActor(&g, 0);
  b.restOnActor(&g, 0);
  ASSERT_NE(g.firstRestingOnMe, nullptr);
  g.shatter(CVector(0, 2, 0));
  // Each resting actor gets exactly one notice when the pane shatters, and the pane's resting list
  // ends up empty.
  EXPECT_EQ(a.notices, 1);
  EXPECT_EQ(b.notices, 1);
  EXPECT_EQ(a.kind, 0);
  EXPECT_EQ(g.firstRestingOnMe, nullptr);
}

// Frame shards hang until the drop timer lets them go one at a time; a shard
// that falls onto the floor bounces, and a pane over a gap lets its shards run out of life.
TEST_F(Glass, ShardsWaitForTheCrackFrontHangInTheFrameAndBounce) {
  CGlass& g = pane();
  g.iRadialCount = 4;
  g.iRingCount = 2;
  // The seed is chosen so the last two kept shards both touch the border and start in frameList.
  gRandomNumber = seedKeeping(2, CVector(0, 2, 0), 2, 4, 2);
  g.shatter(CVector(0, 2, 0));
  SPiece* hanging = g.frameList;
  ASSERT_NE(hanging, nullptr);
  const CVector still = hanging->localCentre;
  // 1.5 s pass before the first one drops; each process draws once for the timer.
  const float dt = 1.0f / 30.0f;
  // 40 steps come to about 1.33 s, still inside the 1.5 s hold, so nothing moves.
  for (int i = 0; i < 40; ++i) g.process(dt);
  EXPECT_EQ(hanging->localCentre, still);
  EXPECT_EQ(hanging->life, 2.0f);
  int32_t before = gRandomNumber.load();
  // `before` keeps the seed from just before the step that released the shard, so its draws can be
  // replayed.
  for (int i = 0; i < 10 && g.frameList == hanging; ++i) {
    before = gRandomNumber.load();
    g.process(dt);
  }
  // The released shard goes to the head of interiorList.
  ASSERT_EQ(g.interiorList, hanging);
  Draws d{before};
  // The next drop gap is 0.1 to 0.25 s. The spin about the bank axis is in [-2*pi, 2*pi). They are
  // drawn in that order.
  const float timer = 0.1f + 0.15f * d.u();
  const float spinZ = -2 * kPi + 4 * kPi * d.u();
  EXPECT_FLOAT_EQ(g.dropTimer, timer);
  EXPECT_FLOAT_EQ(hanging->spin.bank, spinZ);
  EXPECT_EQ(hanging->spin.pitch, 0.0f);
  EXPECT_EQ(hanging->velocity.x, 0.0f);
  EXPECT_EQ(hanging->velocity.y, 0.0f);
  EXPECT_GT(hanging->velocity.z, 0.0f);

  // Released border shards age a full dt a step, and the pane's floor is
  // -999.9 here: they fall until their life runs out.
  for (int i = 0; i < 200 && (g.interiorList || g.frameList); ++i) g.process(dt);
  EXPECT_FALSE(g.interiorList || g.frameList);
  EXPECT_FALSE(g.isEnabled());
}

TEST_F(Glass, AShortFallBouncesAndALongOneEndsTheShard) {
  CGlass& g = pane();
  // Builds a shard by hand in pool slot 0 instead of cracking the pane.
  SPiece& p = CGlass::pieceList[0];
  SPiece cell;
  cell.cornerCount = 3;
  cell.corners[0] = CVector(0, 0, 0);
  cell.corners[1] = CVector(1, 0, 0);
  cell.corners[2] = CVector(0, 1, 0);
  p.push(cell, g);
  p.owner = &g;
  p.life = 2.0f;
  p.velocity = CVector(1, -2, 0.5f);
  p.spin = CEulerAngles(0.4f, -0.8f, 1.2f);
  // The floor is placed half a foot below the shard's starting centre.
  g.floorHeight = p.startWorldCentre.y - 0.5f;   // a half-foot fall
  g.interiorList = &p;
  // Drop it onto the floor: the lowest corner meets it.
  p.localCentre.y -= 1.0f;
  EXPECT_TRUE(p.process(1e-4f, 100.0f));
  // The bounce scales the velocity by -0.5: 1 becomes -0.5 and -2 becomes 1. It scales the bank
  // spin by -0.75: 1.2 becomes -0.9.
  EXPECT_NEAR(p.velocity.x, -0.5f, 1e-3f);
  EXPECT_NEAR(p.velocity.y, 1.0f, 1e-2f);
  EXPECT_NEAR(p.spin.bank, -0.9f, 1e-5f);
  EXPECT_GT(p.life, 0.0f);

  // A three-foot fall ends the shard on landing. With no effect named, nothing plays.
  g.floorHeight = p.startWorldCentre.y - 3.0f;   // a fall of three feet, no effect named
  p.localCentre.y = -5.0f;
  EXPECT_TRUE(p.process(1e-4f, 100.0f));
  EXPECT_EQ(p.life, 0.0f);
  // A dead shard's process returns false.
  EXPECT_FALSE(p.process(1e-4f, 100.0f));
  // The list was set up by hand, so it is undone by hand before the slot is cleared.
  g.interiorList = nullptr;
  p.clear();
}

// The display-list record and the two-layer callback, through the recording back end.
class GlassRender : public RenderApiTest {};

TEST_F(GlassRender, AnIntactPaneDrawsTheQuadTwiceAndAShatteredOneItsShards) {
  SGlassNodeData data{};
  data.position = CVector(1, 2, 3);
  data.rotation.identity();
  data.texture = &whiteTexture;
  data.reflectionMap = &blackTexture;
  data.size[0] = 4;
  data.size[1] = 2;
  data.size[2] = 0.1f;
  data.opacity = 0.3f;
  CDisplayListNode node{};
  node.userData = &data;
  SDisplayListCallbackInfo info;
  info.node = &node;
  // A light of 0.5 facing along z, plus an ambient of 0.25. The callback is expected to fold the
  // light into the ambient.
  CMini3D::setLightColor(0.5f, 0.5f, 0.5f, 0);
  CMini3D::setLightVector(CVector(0, 0, 1), 0);
  CMini3D::setAmbientLight(0.25f, 0.25f, 0.25f);
  gCalls.clear();
  CGlass::glassRenderCallbackGen2(&info);
  std::vector<std::string> draws;
  // Keeps only the calls that show the two drawing layers.
  for (const std::string& c : gCalls)
    if (c.rfind("polyList", 0) == 0 || c.rfind("setOpacity", 0) == 0 || c.rfind("setDestBlend", 0) == 0 ||
        c.rfind("setTextureClamp", 0) == 0 || c.rfind("enableCulling", 0) == 0)
      draws.push_back(c);
  // Two passes over the same quad. The first uses the node's opacity of 0.3. The second changes
  // the blend and clamp settings and uses 0.5.
  const std::vector<std::string> want = {"enableCulling(2)",    "setDestBlend(0)",   "setTextureClamp(0,0)",
                                         "setOpacity(0.3)",     "polyListV(4,2,",    "setDestBlend(1)",
                                         "setTextureClamp(3,0)", "setOpacity(0.5)",  "polyListV(4,2,"};
  ASSERT_GE(draws.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(draws[i].rfind(want[i], 0), 0u) << i << ": " << draws[i];
  // The light facing the pane went into the ambient; the light is black and off.
  float r, g, b;
  CMini3D::getAmbientLight(&r, &g, &b);
  // 0.25 of ambient plus the 0.5 light gives 0.75.
  EXPECT_FLOAT_EQ(r, 0.75f);
  CMini3D::getLightColor(&r, &g, &b, 0);
  EXPECT_EQ(r, 0.0f);
  EXPECT_FALSE(CMini3D::isLightActive(0));
  // iptr is back at 0 after each call.
  EXPECT_EQ(CMini3D::iptr, 0);

  // Broken: the shards of both lists, each layer, at opacity x life.
  SPiece shards[2];
  for (SPiece& s : shards) {
    s.cornerCount = 4;
    s.life = 0.5f;
  }
  data.broken = 1;
  data.interiorList = &shards[0];
  data.frameList = &shards[1];
  gCalls.clear();
  CGlass::glassRenderCallbackGen2(&info);
  int basis = 0;
  std::vector<std::string> opacities;
  for (const std::string& c : gCalls) {
    // Two shards drawn in two layers each make 4 calls.
    basis += c.rfind("polyListBasis(8,4)", 0) == 0;
    if (c.rfind("setOpacity", 0) == 0) opacities.push_back(c);
  }
  EXPECT_EQ(basis, 4);
  // Opacity times life: 0.3 x 0.5 = 0.15 for the first layer and 0.5 x 0.5 = 0.25 for the second.
  // Each layer draws both shards.
  EXPECT_EQ(opacities, (std::vector<std::string>{"setOpacity(0.15)", "setOpacity(0.15)", "setOpacity(0.25)",
                                                  "setOpacity(0.25)"}));
  EXPECT_EQ(CMini3D::iptr, 0);
  // Only 3 to 6 corners have index tables.
  shards[0].cornerCount = 7;
  EXPECT_NE(fatalText([&] { shards[0].render(1.0f); }).find("CPiece::render - Can't render 7 sides"),
            std::string::npos);
}

TEST_F(GlassRender, TheHeadlightTextureNameIsReplacedInAnyCase) {
  // Physics is started because setup builds the box.
  gSweepObjects->init();
  gPhysics->init();
  // The name is matched in any letter case and replaced by the default texture.
  for (const char* name : {"HEADLITE.RAW", "headlite.raw", "HeadLite.Raw"}) {
    CGlass g;
    g.glassTexture.setName(name);
    g.reflectionMap.setName("");
    String error;
    CStrList warnings;
    g.setup(error, warnings);   // no texture files here: the result does not matter
    EXPECT_STREQ(g.glassTexture.name, "REDSPARK.tga") << name;
  }
  {
    CGlass other;
    other.glassTexture.setName("HEADLITE.TGA");
    String error;
    CStrList warnings;
    other.setup(error, warnings);
    // A name with another extension is kept as it is.
    EXPECT_STREQ(other.glassTexture.name, "HEADLITE.TGA");
  }
  gPhysics->kill();
}


// The pane's size is read and written beside the property table.
TEST_F(Glass, TheSizeTravelsOutsideThePropertyTable) {
  CEntityClassTypeRegistry registry(4);
  CGlass::initClass(&registry);
  // Removes the tweak variables initClass added, so later tests start clean.
  gGVars.remove("Glass", "Ring Count");
  gGVars.remove("Glass", "Radial Count");
  CGlass g;
  // Read as text here, the depth of 0.75 is kept. Only setup forces it to 0.1.
  const std::string text = "2.5, 3, 0.75";
  CInStreamMemory in(text.data(), int(text.size()));
  String error;
  ASSERT_TRUE(g.readPropertyText("glassSize", in, error)) << (const char*)error;
  EXPECT_EQ(g.glassSize, CVector(2.5f, 3, 0.75f));

  COutStreamMemory out;
  {
    CWriter writer(out);
    ASSERT_TRUE(g.writeText(writer, error)) << (const char*)error;
  }
  const std::string written(reinterpret_cast<const char*>(out.buffer()), size_t(out.tell()));
  const size_t size = written.find("glassSize");
  ASSERT_NE(size, std::string::npos);
  EXPECT_NE(written.find("2.5", size), std::string::npos);
  // The size is written after the property table's last entry.
  EXPECT_LT(written.rfind("obsType"), size);   // after the table
}

TEST_F(Glass, TheDisplayListRecordDescribesThePane) {
  CGlass& g = pane(CVector(1, 0, 0));
  g.opacity = 0.25f;
  CDisplayList list;
  list.reset();
  list.sceneCount = 1;
  // A scene of kind 1 takes the pane and one of kind 3 does not.
  list.scenes[0].kind = 1;
  ASSERT_TRUE(g.addToDisplayList(list));
  ASSERT_EQ(list.nodeCount, 1);
  EXPECT_EQ(list.nodes[0].callback, &CGlass::glassRenderCallbackGen2);
  const auto* data = static_cast<const SGlassNodeData*>(list.nodes[0].userData);
  EXPECT_EQ(data->position, CVector(1, 0, 0));
  EXPECT_EQ(data->texture, &g.glassTexture);
  EXPECT_EQ(data->reflectionMap, &g.reflectionMap);
  // size[1] is the default height of 4.
  EXPECT_EQ(data->size[1], 4.0f);
  EXPECT_EQ(data->opacity, 0.25f);
  EXPECT_EQ(data->broken, 0);
  EXPECT_EQ(data->interiorList, nullptr);
  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 3;
  EXPECT_FALSE(g.addToDisplayList(list));
}

// Level text that says the pane is already broken: no drawing, no queries,
// no damage; its box is still built and enabled.
TEST_F(Glass, APaneBrokenInTheLevelTextKeepsItsBoxButNothingElse) {
  panes.push_back(std::make_unique<CGlass>());
  CGlass& g = *panes.back();
  g.glassTexture.setName("");
  g.reflectionMap.setName("");
  // The pane is marked as already broken before setup, as level text would do.
  g.shattered = 1;
  String error;
  CStrList warnings;
  ASSERT_TRUE(g.setup(error, warnings));
  ASSERT_NE(g.physicsBox, nullptr);
  EXPECT_TRUE(GeomIsEnabled(g.physicsBox));
  CDisplayList list;
  list.reset();
  list.sceneCount = 1;
  list.scenes[0].kind = 1;
  EXPECT_FALSE(g.addToDisplayList(list));
  CCollisionInfo q;
  q.setupRay(CVector(0, 2, -3), CVector(0, 2, 3));
  EXPECT_FALSE(g.collideWithMe(q));
  const int32_t seed = gRandomNumber.load();
  SDamageInfo d;
  // getHurt still returns true but draws no pattern and leaves the drop timer at 0.
  EXPECT_TRUE(g.getHurt(d));
  EXPECT_EQ(gRandomNumber.load(), seed);   // no crack pattern drawn
  EXPECT_EQ(g.dropTimer, 0.0f);
}
