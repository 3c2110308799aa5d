/*
 * Tests CSplinePath's key storage, the preparation done by setupPath and the evaluation calls
 * built on it. Each test fills keys through setKeys or getKey and then calls setupPath, which
 * fills the time table, local box, total time, per-key splines and end-key adjustments that the
 * assertions read back. After that, bEval, getWPosForTime, getVelocity, the key/time conversions
 * and findClosestTimeToPoint are checked against hand-computed values. The helpers count
 * time-table entries per segment and compare vectors axis by axis within a tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "actors/spline_path.h"
#include "core/mathutil.h"

namespace {

using Key = CSplinePath::SSplineKey;

// Passes exactly sizeof(Key) as the key record size, the smallest size the base accepts; the death
// test below shows that a smaller size is fatal.
class CTestPath : public CSplinePath {
public:
  CTestPath() : CSplinePath(int(sizeof(Key))) {}
};

// Keys at the positions, each of the tangent mode and duration given.
void setKeys(CSplinePath& path, std::initializer_list<CVector> positions, int tangentMode = 2, float duration = 1.0f) {
  // The count is set first so that getKey(i) is valid for every i in the loop; fields not set here
  // keep the record defaults checked in KeyRecordsAndTheirDefaults.
  path.setKeyCount(int(positions.size()));
  int i = 0;
  for (const CVector& p : positions) {
    Key* k = path.getKey(i++);
    k->position = p;
    k->tangentMode = tangentMode;
    k->duration = duration;
  }
}

// Counts entries whose param, truncated toward zero, equals segment, so a param of 0.5 counts for
// segment 0 and a param of 2.0 counts for segment 2.
int entriesOfSegment(const CSplinePath& path, int segment) {
  int n = 0;
  for (int i = 0; i < path.getTimeTableCount(); ++i)
    if (int(path.getTimeTable()[i].param) == segment) ++n;
  return n;
}

void expectVector(const CVector& v, float x, float y, float z, float tolerance = 1e-4f) {
  EXPECT_NEAR(v.x, x, tolerance);
  EXPECT_NEAR(v.y, y, tolerance);
  EXPECT_NEAR(v.z, z, tolerance);
}

}  // namespace

TEST(SplinePathSetup, KeyRecordsAndTheirDefaults) {
  CTestPath path;
  path.setKeyCount(2);
  const Key* k = path.getKey(1);
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->duration, 1.0f);
  EXPECT_EQ(k->easeInFactor, 1.0f);
  EXPECT_EQ(k->easeOutFactor, 1.0f);
  EXPECT_EQ(k->tangentMode, CSplinePath::eTangentsSmooth);
  // With two keys, index 2 (equal to the count) and negative indices both give null rather than a
  // record.
  EXPECT_EQ(path.getKey(2), nullptr);
  EXPECT_EQ(path.getKey(-1), nullptr);
  // Growing keeps the live records where they are.
  path.getKey(0)->keyName = "first";
  Key* first = path.getKey(0);
  // Growing from 2 to 40 keys leaves record 0 at the same address, so a pointer taken before this
  // grow still reads "first".
  path.setKeyCount(40);
  EXPECT_EQ(path.getKey(0), first);
  EXPECT_STREQ(first->keyName, "first");
  // Shrinking to zero keys also empties the time table.
  path.setKeyCount(0);
  EXPECT_EQ(path.getKeyCount(), 0);
  EXPECT_EQ(path.getTimeTableCount(), 0);
  // Invalid indices are ignored by the calls the AI's path makes.
  path.setKeyDuration(3, 2.0f);
  EXPECT_EQ(path.getSplineFromKey(3), nullptr);
}

TEST(SplinePathSetupDeathTest, KeySizeBelowTheBaseRecordIsFatal) {
  // A size 4 bytes below the base record aborts with "Invalid key size".
  EXPECT_DEATH({ CSplinePath path(int(sizeof(Key)) - 4); }, "Invalid key size");
}

TEST(SplinePathSetup, OneKey) {
  CTestPath path;
  setKeys(path, {CVector(3, 4, 5)});
  path.setupPath();
  // The lone key is rebased to the local origin, so its (3,4,5) does not show in the box; a single
  // point gets a box of ±1 around the origin.
  expectVector(path.localBox.min, -1, -1, -1);
  expectVector(path.localBox.max, 1, 1, 1);
  // A single key yields one entry at time 0 and param 0, and a total time of 0.
  ASSERT_EQ(path.getTimeTableCount(), 1);
  EXPECT_EQ(path.getTimeTable()[0].time, 0.0f);
  EXPECT_EQ(path.getTimeTable()[0].param, 0.0f);
  EXPECT_EQ(path.getTotalTime(), 0.0f);
}

TEST(SplinePathSetup, SampleCountsOfSegments) {
  struct Case {
    const char* what;
    int tangentMode;
    float duration;
    int firstSegmentEntries;
  } cases[] = {
      {"straight (line-out to line-in)", CSplinePath::eTangentsLine, 1.0f, 1},
      {"curved, 1 s", CSplinePath::eTangentsSmooth, 1.0f, 11},
      {"curved, 3 s", CSplinePath::eTangentsSmooth, 3.0f, 16},
      {"curved, negative duration", CSplinePath::eTangentsSmooth, -2.0f, 1},
  };
  // Segment 0 runs from (0,0,0) to (10,0,0). A straight segment gets one sample, a curved one 11
  // at 1 s and 16 at 3 s, and a negative duration also gives one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CTestPath path;
    setKeys(path, {CVector(0, 0, 0), CVector(10, 0, 0), CVector(10, 0, 10)}, c.tangentMode, c.duration);
    path.setupPath();
    EXPECT_EQ(entriesOfSegment(path, 0), c.firstSegmentEntries);
    EXPECT_EQ(entriesOfSegment(path, 2), 1);   // the last key's own entry
    for (int i = 1; i < path.getTimeTableCount(); ++i) {
      // Params must never decrease; times are only required to grow when the duration is
      // non-negative.
      EXPECT_GE(path.getTimeTable()[i].param, path.getTimeTable()[i - 1].param);
      if (c.duration >= 0) {
        EXPECT_GE(path.getTimeTable()[i].time, path.getTimeTable()[i - 1].time);
      }
    }
    if (c.tangentMode == CSplinePath::eTangentsLine) {
      // Coefficients are indexed four per axis, and for a line-to-line segment the a and b entries
      // of all three axes are zero.
      const C3DCubicSpline& s = *path.getSplineFromKey(0);
      for (int axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(s.coefficients[4 * axis], 0.0f, 1e-5);       // a
        EXPECT_NEAR(s.coefficients[4 * axis + 1], 0.0f, 1e-5);   // b
      }
    }
  }
}

TEST(SplinePathSetup, EndKeysRebaseAndOrder) {
  CTestPath path;
  // With pos at (100,0,0), rebasing becomes visible: key 0 at (1,2,3) moves to the origin and
  // (1,2,3) is added to pos, giving (101,2,3).
  path.pos = CVector(100, 0, 0);
  setKeys(path, {CVector(1, 2, 3), CVector(11, 2, 3), CVector(11, 2, 13)});
  path.getKey(0)->tangentMode = CSplinePath::eTangentsLineIn;
  path.getKey(1)->tangentMode = CSplinePath::eTangentsLineOut;
  path.getKey(2)->tangentMode = CSplinePath::eTangentsLineOut;
  path.getKey(2)->duration = 7.0f;
  // Follows the path: its angles change, but the quaternion is taken first.
  path.getKey(0)->orientationFollowPath = true;
  path.setupPath();
  // After setup both end keys have smooth tangents, while the middle key keeps LineOut.
  EXPECT_EQ(path.getKey(0)->tangentMode, CSplinePath::eTangentsSmooth);
  EXPECT_EQ(path.getKey(1)->tangentMode, CSplinePath::eTangentsLineOut);   // not an end key
  EXPECT_EQ(path.getKey(2)->tangentMode, CSplinePath::eTangentsSmooth);
  // The last key's duration is zeroed, so the total is the two 1 s segments (2) and its 7 s counts
  // for nothing.
  EXPECT_EQ(path.getKey(2)->duration, 0.0f);
  EXPECT_EQ(path.getTotalTime(), 2.0f);
  expectVector(path.getKey(0)->position, 0, 0, 0);
  expectVector(path.pos, 101, 2, 3);
  // The world position is pos plus key 2's rebased offset (10,0,10): 101+10, 2, 3+10.
  expectVector(path.getWKeyPos(2), 111, 2, 13);
  // The first segment runs along +x, and following the path gives a heading of kPi/2.
  EXPECT_NEAR(path.getKey(0)->orient.heading, kPi / 2, 1e-4);
  EXPECT_EQ(path.getKey(0)->orientQuat, CQuat(1, 0, 0, 0));
  // The rebased keys span 0..10 in x and z and 0 in y; padding of 0.5 on each side gives these
  // bounds.
  expectVector(path.localBox.min, -0.5f, -0.5f, -0.5f);
  expectVector(path.localBox.max, 10.5f, 0.5f, 10.5f);
  // The first key's incoming tangent is its outgoing one, the last key's the other way round.
  expectVector(path.getKey(0)->tanIn, path.getKey(0)->tanOut.x, path.getKey(0)->tanOut.y, path.getKey(0)->tanOut.z);
}

// ---- evaluation --------------------------------------------------------------------------------

namespace {

// Five keys along x, one second apart: total 4.
void straightFiveKeys(CSplinePath& path, int loopType) {
  // Line tangents make every segment straight, so with 1 s per key the x position equals the time.
  setKeys(path, {CVector(0, 0, 0), CVector(1, 0, 0), CVector(2, 0, 0), CVector(3, 0, 0), CVector(4, 0, 0)},
          CSplinePath::eTangentsLine);
  path.loopType = loopType;
  path.setupPath();
}

// Returns result.time, the time after bEval has applied the loop type.
float evaluatedTime(const CSplinePath& path, float t) {
  Key out;
  CSplinePath::SEvalResult result;
  path.bEval(t, &out, &result);
  return result.time;
}

}  // namespace

TEST(SplinePathEval, LoopTypes) {
  struct Case {
    int loopType;
    float t, expected;
  } cases[] = {
      {1, 9.0f, 1.0f}, {1, 4.0f, 4.0f},                    // total itself is not wrapped
      {2, 9.0f, 1.0f}, {2, 5.0f, 3.0f}, {2, 4.0f, 4.0f},   // cycle 2 even, cycle 1 odd
      {0, 9.0f, 9.0f},
  };
  // The total is 4. Loop 1 wraps 9 to 9-2*4 = 1 and leaves 4 unchanged. Loop 2 reverses on odd
  // cycles: 9 is in cycle 2 and gives 1, while 5 is in cycle 1 and gives 4-(5-4) = 3. Loop 0
  // reports 9 as it is.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "loop " << c.loopType << " t " << c.t);
    CTestPath path;
    straightFiveKeys(path, c.loopType);
    EXPECT_NEAR(evaluatedTime(path, c.t), c.expected, 1e-5);
    // With loop 0 the position stays at the last key (x = 4) even though the reported time is 9;
    // otherwise x equals the wrapped time.
    EXPECT_NEAR(path.getWPosForTime(c.t).x, c.loopType == 0 ? 4.0f : c.expected, 1e-4);
  }
}

TEST(SplinePathEval, HoldsKeysAtTheEnds) {
  CTestPath path;
  straightFiveKeys(path, 0);
  path.getKey(0)->keyName = "start";
  // At the start and before it, both result keys are key 0 and the output copies key 0's name.
  for (float t : {0.0f, -3.0f}) {
    Key out;
    CSplinePath::SEvalResult result;
    path.bEval(t, &out, &result);
    EXPECT_STREQ(out.keyName, "start");
    EXPECT_EQ(result.keyA, path.getKey(0));
    EXPECT_EQ(result.keyB, path.getKey(0));
  }
  Key out;
  CSplinePath::SEvalResult result;
  // At exactly the total time, keyA is the last key.
  path.bEval(4.0f, &out, &result);
  EXPECT_EQ(result.keyA, path.getKey(4));
  // Past the end with loop 0 the position is held, so the velocity is zero.
  expectVector(path.getVelocity(6.0f, true), 0, 0, 0);
  // Nothing happens without a record; an empty path gives the initial key at the origin.
  path.bEval(1.0f, nullptr, &result);
  CTestPath empty;
  out.position = CVector(5, 5, 5);
  // The result pointer may be null, and the output is overwritten with the origin even though it
  // was preset to (5,5,5).
  empty.bEval(1.0f, &out, nullptr);
  expectVector(out.position, 0, 0, 0);
  EXPECT_EQ(empty.getKeyForTime(3.0f), 0.0f);
  EXPECT_EQ(empty.findClosestTimeToPoint(CVector(1, 1, 1), nullptr, nullptr, 0.01f), 0.0f);
}

// The clamp is checked through the position: with e = 10000 and u = 0.001 the first term of the
// expected cubic, e*u = 10, dominates, so an unclamped exp(20) would give a very different x.
TEST(SplinePathEval, EaseFactorsAreClampedAt10000) {
  CTestPath path;
  setKeys(path, {CVector(0, 0, 0), CVector(10, 0, 0)}, CSplinePath::eTangentsLine);
  path.getKey(0)->easeOut = -20.0f;   // exp(20) is far above the clamp
  path.setupPath();
  const float u = 0.001f, e = 10000.0f;
  const float s = e * u + (4 - 4 * e) * u * u + (4 * e - 4) * u * u * u;
  EXPECT_NEAR(path.getWPosForTime(u).x, 10.0f * s, 1e-3);
  // With no ease the parameter is the time fraction; the ease values blend by w.
  path.getKey(0)->easeOut = 0.0f;
  path.getKey(1)->easeIn = 2.0f;
  path.setupPath();
  Key out;
  // With no ease and a duration of 1, time 0.25 is param 0.25, so x = 0.25*10 = 2.5.
  path.bEval(0.25f, &out, nullptr);
  EXPECT_NEAR(out.position.x, 2.5f, 1e-4);
  EXPECT_NEAR(out.easeOut, -0.5f, 1e-6);
  // The expected 0.5 is w = 0.25 times key 1's easeIn of 2.
  EXPECT_NEAR(out.easeIn, 0.5f, 1e-6);
}

TEST(SplinePathEval, TimeTableRoundTrip) {
  CTestPath path;
  setKeys(path, {CVector(0, 0, 0), CVector(10, 0, 0), CVector(10, 5, 10), CVector(0, 0, 20)}, 2, 1.5f);
  path.setupPath();
  // Steps of 1/8 over keys 0..3: getKeyForTime must invert getTimeForKey to within 1e-4.
  for (float k = 0.0f; k <= 3.0f; k += 0.125f) EXPECT_NEAR(path.getKeyForTime(path.getTimeForKey(k)), k, 1e-4) << k;
  // Key positions outside the path clamp: below 0 gives time 0, and past the last key gives the
  // total time.
  EXPECT_EQ(path.getTimeForKey(-1.0f), 0.0f);
  EXPECT_EQ(path.getTimeForKey(7.0f), path.getTotalTime());
  // A time far past the total clamps to the last key index, 3.
  EXPECT_EQ(path.getKeyForTime(100.0f), 3.0f);
}

TEST(SplinePathEval, OrientationModes) {
  struct Case {
    int mode;
    float w, heading;
  } cases[] = {
      {0, 0.25f, kPi / 8},
      {1, 0.25f, 0.203125f * kPi / 2},   // Catmull-Rom weights with the end keys as their own neighbours
      {2, 0.25f, kPi / 8},
      {3, 0.5f, kPi / 4},
  };
  // Heading goes from 0 to kPi/2. For mode 1 at w = 0.25 with p0 = p1 = 0 and p2 = p3 = 1,
  // Catmull-Rom gives 0.5*(0.25 + 3*0.0625 - 2*0.015625) = 0.203125 of kPi/2. Mode 3 is checked at
  // 0.5, where it gives the midpoint kPi/4.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CTestPath path;
    setKeys(path, {CVector(0, 0, 0), CVector(10, 0, 0)}, CSplinePath::eTangentsLine);
    path.getKey(1)->orient.heading = kPi / 2;
    path.orientInterpolation = c.mode;
    path.setupPath();
    Key out;
    path.bEval(c.w, &out, nullptr);
    EXPECT_NEAR(out.orient.heading, c.heading, 1e-4);
    EXPECT_NEAR(out.orient.pitch, 0.0f, 1e-4);
  }
  // Following the path: heading from the direction, bank still interpolated.
  CTestPath path;
  // The segment points along -z, so the followed heading is kPi or -kPi, which is why the test
  // uses fabs.
  setKeys(path, {CVector(0, 0, 0), CVector(0, 0, -10)}, CSplinePath::eTangentsLine);
  path.getKey(0)->orientationFollowPath = true;
  path.getKey(1)->orient.bank = 1.0f;
  path.orientInterpolation = 0;
  path.setupPath();
  Key out;
  path.bEval(0.5f, &out, nullptr);
  EXPECT_NEAR(std::fabs(out.orient.heading), kPi, 1e-4);
  // Bank still blends from 0 to 1 and is 0.5 halfway.
  EXPECT_NEAR(out.orient.bank, 0.5f, 1e-4);
  EXPECT_TRUE(out.orientationFollowPath);
}

TEST(SplinePathEval, VelocityAndNearestTime) {
  CTestPath path;
  setKeys(path, {CVector(0, 0, 0), CVector(10, 0, 0)}, CSplinePath::eTangentsLine, 2.0f);
  path.setupPath();
  // 10 units in 2 s is 5 per second; the false flag gives the reverse direction.
  expectVector(path.getVelocity(1.0f, true), 5, 0, 0, 1e-3f);
  expectVector(path.getVelocity(1.0f, false), -5, 0, 0, 1e-3f);
  // x = 2.5 is a quarter of the way along, so the closest time is a quarter of 2 s, 0.5; the y
  // offset does not move it.
  EXPECT_NEAR(path.findClosestTimeToPoint(CVector(2.5f, 3, 0), nullptr, nullptr, 0.001f), 0.5f, 1e-2);
  int key = -1;
  float param = -1;
  // x = 7.5 is param 0.75 in segment 0, which is time 1.5; the key and param are written back
  // through the pointers.
  EXPECT_NEAR(path.findClosestTimeToPoint(CVector(7.5f, 0, 4), &key, &param, 0.001f), 1.5f, 1e-2);
  EXPECT_EQ(key, 0);
  EXPECT_NEAR(param, 0.75f, 1e-2);
  // Seeded with a segment.
  key = 0;
  param = 0;
  EXPECT_NEAR(path.findClosestTimeToPoint(CVector(5, -1, 0), &key, &param, 0.001f), 1.0f, 1e-2);
  // A turned actor: the search works in its frame.
  CTestPath turned;
  // A heading of kPi/2 turns local z into world x, so the key at local (0,0,10) sits at world
  // (10,0,0), and the world point (5,0,0) is halfway along, at t = 1.
  turned.orient.heading = kPi / 2;
  turned.buildRotation();
  setKeys(turned, {CVector(0, 0, 0), CVector(0, 0, 10)}, CSplinePath::eTangentsLine, 2.0f);
  turned.setupPath();
  expectVector(turned.getWPosForTime(2.0f), 10, 0, 0, 1e-3f);
  EXPECT_NEAR(turned.findClosestTimeToPoint(CVector(5, 0, 0), nullptr, nullptr, 0.001f), 1.0f, 1e-2);
}
