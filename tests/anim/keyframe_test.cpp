/*
 * Round-trips keyframe files: each test builds an SAniFile, turns it into bytes with writeAniFile
 * and loads them through loadStreamBinary from a memory stream, by way of Loaded. The checks cover
 * version handling and header layouts, track sort order, sampling of vector and rotation lists,
 * summed root motion, mirrored tag matrices, key statistics, and rejection of malformed or
 * truncated input with the file left empty.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "anim/skeleton_animation.h"
#include "core/memory_stream.h"
#include "core/ql_string.h"
#include "core/string_utils.h"
#include "tools/ani_writer.h"

namespace {

// Vector key: three floats in vec, used here for vector track types 0 and 1, root translation and
// tag translation and scale.
SAniKey vkey(int frame, float x, float y, float z) {
  SAniKey k;
  k.frame = frame;
  k.vec[0] = x;
  k.vec[1] = y;
  k.vec[2] = z;
  return k;
}
// Raw key of up to four 16-bit components; angles are in units where 32768 is pi, as the units
// lambda below converts.
SAniKey rkey(int frame, int a, int b = 0, int c = 0, int d = 0) {
  SAniKey k;
  k.frame = frame;
  k.raw[0] = int16_t(a);
  k.raw[1] = int16_t(b);
  k.raw[2] = int16_t(c);
  k.raw[3] = int16_t(d);
  return k;
}

// bytes is declared and filled first, so the stream reads a complete buffer; ok and error keep the
// load's result and message.
struct Loaded {
  std::vector<uint8_t> bytes;
  CSkeletalAnimationFile file;
  String error;
  bool ok = false;
  explicit Loaded(const SAniFile& f) : bytes(writeAniFile(f)) {
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    ok = file.loadStreamBinary(in, error);
  }
};

SAniFile oneTrack(int type, std::vector<SAniKey> keys) {
  SAniFile f;
  f.frameCount = 40;
  f.tracks.push_back({"bone", {type, std::move(keys), -1}});
  return f;
}

TEST(KeyframeFile, VersionsOutsideThreeToSevenFailWithTheirTexts) {
  SAniFile f;
  f.version = 8;
  Loaded newer(f);
  EXPECT_FALSE(newer.ok);
  EXPECT_STREQ(newer.error, "Incorrect version 8.  Current version is 7.");
  f.version = 2;
  Loaded legacy(f);
  EXPECT_FALSE(legacy.ok);
  EXPECT_STREQ(legacy.error, "Legacy version 2 not supported.  Current version is 7.");
  // An empty stream has no version to read, and the loader reports it as -1 through the legacy
  // message.
  CSkeletalAnimationFile empty;
  String error;
  CInStreamMemory nothing(nullptr, 0);
  EXPECT_FALSE(empty.loadStreamBinary(nothing, error));
  EXPECT_STREQ(error, "Legacy version -1 not supported.  Current version is 7.");
}

// The same content is written in each header layout and must read back alike: vector(5) lies half
// way between y = 2 at frame 0 and y = 12 at frame 10, so 7, and names match ignoring case.
TEST(KeyframeFile, HeaderLayoutsOfVersionsThreeToSevenLoadTheSameContent) {
  for (int version = 3; version <= 7; ++version) {
    SAniFile f = oneTrack(0, {vkey(0, 1, 2, 3), vkey(10, 11, 12, 13)});
    f.version = version;
    f.rootRotation.keys = {rkey(0, 100, 0, 0), rkey(10, 200, 0, 0)};
    SAniTag tag;
    tag.name = "Hand";
    tag.boneName = "wrist";
    tag.scale.keys = {vkey(0, 2, 2, 2)};
    f.tags.push_back(tag);
    Loaded l(f);
    ASSERT_TRUE(l.ok) << version << ": " << (const char*)l.error;
    EXPECT_EQ(l.file.frameCount, 40);
    ASSERT_EQ(l.file.trackCount, 1);
    EXPECT_EQ(l.file.tracks[0].hash, computeStringHashIgnoreCase("BONE", 0));
    EXPECT_FLOAT_EQ(l.file.tracks[0].list.vector(5).y, 7.0f);
    EXPECT_EQ(l.file.rootRotation.count, 2);
    EXPECT_EQ(l.file.findTagByName("hAND"), 0);
    EXPECT_EQ(l.file.findTagByName("foot"), -1);
    EXPECT_EQ(l.file.tags[0].boneHash, computeStringHashIgnoreCase("wrist", 0));
    EXPECT_FLOAT_EQ(l.file.tags[0].scale.vector(3).z, 2.0f);
  }
}

// "head" and "Head" hash alike ignoring case; each x holds its file position, 1 and 2, so after
// sorting they must still read 1 then 2.
TEST(KeyframeFile, TracksEndSortedByHashWithEqualHashesInFileOrder) {
  SAniFile f;
  const char* names[] = {"spine", "head", "Head", "pelvis", "lfoot", "rfoot", "neck"};
  for (int i = 0; i < 7; ++i) f.tracks.push_back({names[i], {0, {vkey(0, float(i), 0, 0)}, -1}});
  Loaded l(f);
  ASSERT_TRUE(l.ok);
  int headSeen = 0;
  for (int i = 0; i < 7; ++i) {
    if (i > 0) {
      EXPECT_LE(l.file.tracks[i - 1].hash, l.file.tracks[i].hash);
    }
    if (l.file.tracks[i].hash == computeStringHashIgnoreCase("head", 0)) {
      EXPECT_FLOAT_EQ(l.file.tracks[i].list.vector(0).x, float(1 + headSeen++));
    }
  }
  EXPECT_EQ(headSeen, 2);
}

// A single key answers every frame; with keys at 5 and 9, frames up to 5 give the first key and
// frames past 9 the last.
TEST(KeyframeSampling, KeyZeroAtOrBeforeFrameZeroAndForASingleKey) {
  Loaded one(oneTrack(0, {vkey(7, 1, 2, 3)}));
  ASSERT_TRUE(one.ok);
  EXPECT_FLOAT_EQ(one.file.tracks[0].list.vector(30).x, 1.0f);
  Loaded two(oneTrack(0, {vkey(5, 1, 0, 0), vkey(9, 9, 0, 0)}));
  EXPECT_FLOAT_EQ(two.file.tracks[0].list.vector(-3).x, 1.0f);
  EXPECT_FLOAT_EQ(two.file.tracks[0].list.vector(0).x, 1.0f);
  EXPECT_FLOAT_EQ(two.file.tracks[0].list.vector(2).x, 1.0f);   // before the first key
  EXPECT_FLOAT_EQ(two.file.tracks[0].list.vector(50).x, 9.0f);  // past the last
}

// Keys every 10 frames with x growing 10 per frame: 79.5 blends keys 70 and 80 at u = 0.95, giving
// 795.
TEST(KeyframeSampling, BlendsTheBracketingKeysByTheFractionalFrame) {
  std::vector<SAniKey> keys;
  for (int i = 0; i < 9; ++i) keys.push_back(vkey(i * 10, float(i * 100), 0, 0));
  Loaded l(oneTrack(0, keys));
  ASSERT_TRUE(l.ok);
  const SKeyFrameList& list = l.file.tracks[0].list;
  EXPECT_FLOAT_EQ(list.vector(12.5f).x, 125.0f);  // keys 10 and 20, u = 0.25
  EXPECT_FLOAT_EQ(list.vector(20.0f).x, 200.0f);  // on a key
  EXPECT_FLOAT_EQ(list.vector(79.5f).x, 795.0f);  // the last pair
  EXPECT_FLOAT_EQ(list.vector(0.5f).x, 5.0f);     // the first pair
}

// 32-bit key frames far apart blend over their true distance; a frame past
// what an int holds is the last key, NaN the first.
TEST(KeyframeSampling, FarApartKeysAndFramesOutOfIntRangeHaveDefinedResults) {
  // Both vector types; keys at -2e9 and 2e9 span 4e9 frames, and 1e9 is 3e9 past the first, so x =
  // 40 * 0.75 = 30.
  for (int type : {0, 1}) {
    Loaded l(oneTrack(type, {vkey(-2000000000, 0, 0, 0), vkey(2000000000, 40, 0, 0)}));
    ASSERT_TRUE(l.ok) << type;
    const SKeyFrameList& list = l.file.tracks[0].list;
    EXPECT_NEAR(list.vector(1.0e9f).x, 30.0f, 1e-3f) << type;   // three quarters of 4,000,000,000 frames
    EXPECT_FLOAT_EQ(list.vector(3.0e9f).x, 40.0f) << type;
    EXPECT_FLOAT_EQ(list.vector(INFINITY).x, 40.0f) << type;
    EXPECT_FLOAT_EQ(list.vector(NAN).x, 0.0f) << type;
    // Frame 2^30 is just past half of 2147483647, so x is 50 within the tolerance.
    Loaded wide(oneTrack(type, {vkey(0, 0, 0, 0), vkey(2147483647, 100, 0, 0)}));
    EXPECT_NEAR(wide.file.tracks[0].list.vector(1073741824.0f).x, 50.0f, 1e-3f) << type;
  }
}

TEST(KeyframeSampling, AnglesTurnTheShortWay) {
  // Type 2 turns about y: the short way from 30000 to -30000 crosses 32768 after 2768 units, half
  // of the 5536-unit gap, so the half-angle is pi/2, w = 0 and y = ±1.
  Loaded l(oneTrack(2, {rkey(0, 30000), rkey(10, -30000)}));
  ASSERT_TRUE(l.ok);
  // Halfway from 30000 to -30000 units the short way is pi, not zero.
  const CQuat q = l.file.tracks[0].list.quat(5);
  EXPECT_NEAR(std::fabs(q.w), 0.0f, 1e-4f);
  EXPECT_NEAR(std::fabs(q.y), 1.0f, 1e-4f);
}

TEST(KeyframeSampling, EveryRotationTypeIsTheProductOfItsAxisRotations) {
  const float a = 0.7f, b = -0.4f, c = 1.1f;
  // Radians to units: 0.7 gives round(0.7 * 32768 / pi) = 7301; rounding errs by under half a
  // unit, about 5e-5 radians, inside the 1e-4 tolerance.
  const auto units = [](float r) { return int(std::lround(r * 32768.0 / 3.14159265358979)); };
  const auto ry = [](float r) { return CQuat(std::cos(r / 2), 0, std::sin(r / 2), 0); };
  const auto rx = [](float r) { return CQuat(std::cos(r / 2), std::sin(r / 2), 0, 0); };
  const auto rz = [](float r) { return CQuat(std::cos(r / 2), 0, 0, std::sin(r / 2)); };
  // Hamilton product p (x) q.
  const auto mul = [](CQuat p, CQuat q) {
    return CQuat(p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z, p.w * q.x + q.w * p.x + p.y * q.z - p.z * q.y,
                 p.w * q.y + q.w * p.y + p.z * q.x - p.x * q.z, p.w * q.z + q.w * p.z + p.x * q.y - p.y * q.x);
  };
  // Types 2 to 4 turn about y, x and z by the first component; 5 to 8 are products of axis turns
  // in the listed order, taking b and c from the later components.
  struct Case {
    int type;
    CQuat expect;
  } cases[] = {{2, ry(a)}, {3, rx(a)}, {4, rz(a)}, {5, mul(ry(a), rx(b))}, {6, mul(rx(a), rz(b))},
               {7, mul(ry(a), rz(b))}, {8, mul(mul(ry(a), rx(b)), rz(c))}};
  for (const Case& k : cases) {
    Loaded l(oneTrack(k.type, {rkey(0, units(a), units(b), units(c))}));
    ASSERT_TRUE(l.ok);
    const CQuat q = l.file.tracks[0].list.quat(0);
    EXPECT_NEAR(q.w, k.expect.w, 1e-4f) << k.type;
    EXPECT_NEAR(q.x, k.expect.x, 1e-4f) << k.type;
    EXPECT_NEAR(q.y, k.expect.y, 1e-4f) << k.type;
    EXPECT_NEAR(q.z, k.expect.z, 1e-4f) << k.type;
  }
}

TEST(KeyframeSampling, QuaternionKeysDecodeAndSlerp) {
  // Half way between its two keys, type 9 must match a turn about y with half-angle 0.3927; only w
  // and y are checked.
  Loaded q9(oneTrack(9, {rkey(0, 10000), rkey(10, 7071, 0, 7071)}));
  ASSERT_TRUE(q9.ok);
  const CQuat half = q9.file.tracks[0].list.quat(5);
  EXPECT_NEAR(half.w, std::cos(0.3927f), 1e-3f);
  EXPECT_NEAR(half.y, std::sin(0.3927f), 1e-3f);
  // Packed: with k = 0 and zero components the rebuilt w is 1.
  SAniKey identity = rkey(3, 0, 0, 0);
  SAniKey turned = rkey(100, 0, 0, 0);
  turned.missing = 2;  // y rebuilt: a half turn about y
  Loaded q10(oneTrack(10, {identity, turned}));
  ASSERT_TRUE(q10.ok);
  const SKeyFrameList& l = q10.file.tracks[0].list;
  // keyFrame reads back the second key's frame, 100; frame 0 comes before the first key at 3, so
  // quat(0) is that key exactly.
  EXPECT_EQ(l.keyFrame(1), 100);
  const CQuat q0 = l.quat(0);
  EXPECT_EQ(q0.w, 1.0f);
  EXPECT_EQ(q0.x, 0.0f);
  const CQuat q1 = l.quat(100);
  EXPECT_FLOAT_EQ(q1.y, 1.0f);
  // A stored component of 32767 is sqrt(1/2).
  SAniKey big = rkey(0, 32767, 0, 0);
  big.missing = 3;
  Loaded q10b(oneTrack(10, {big}));
  const CQuat qb = q10b.file.tracks[0].list.quat(0);
  EXPECT_NEAR(qb.w, 0.70710678f, 1e-6f);
  EXPECT_NEAR(qb.z, 0.70710678f, 1e-4f);
}

// The return is 0 for equal frames, 1 for translation only, 2 for rotation only and 3 for both.
TEST(KeyframeRootMotion, EqualFramesGiveNothingAndMotionIsTurnedIntoTheStartFrame) {
  SAniFile f;
  f.frameCount = 11;
  // The root moves 10 along z while the heading stays a quarter turn, so the summed move keeps
  // length 10 (squared 100) but is turned off z into the start heading.
  f.rootTranslation.keys = {vkey(0, 0, 0, 0), vkey(10, 0, 0, 10)};
  const int quarter = 16384;  // pi / 2 in units
  f.rootRotation.keys = {rkey(0, quarter), rkey(10, quarter)};
  Loaded l(f);
  ASSERT_TRUE(l.ok);
  CVector m;
  CQuat r;
  EXPECT_EQ(l.file.sumCanceledMovement(4, 4, m, r), 0);
  EXPECT_EQ(m.x, 0.0f);
  EXPECT_EQ(r.w, 1.0f);
  EXPECT_EQ(l.file.sumCanceledMovement(0, 10, m, r), 3);
  EXPECT_NEAR(m.x * m.x + m.y * m.y + m.z * m.z, 100.0f, 1e-3f);
  EXPECT_NEAR(std::fabs(m.z), 0.0f, 1e-4f);  // the heading turns the forward move sideways
  EXPECT_NEAR(std::fabs(r.w), 1.0f, 1e-5f);  // no turn between equal headings

  SAniFile moveOnly;
  moveOnly.rootTranslation.keys = {vkey(0, 0, 0, 0), vkey(10, 1, 2, 3)};
  Loaded lm(moveOnly);
  // Half way through a move of (1,2,3) over 10 frames with no rotation keys, z is 1.5.
  EXPECT_EQ(lm.file.sumCanceledMovement(0, 5, m, r), 1);
  EXPECT_FLOAT_EQ(m.z, 1.5f);
  SAniFile turnOnly;
  turnOnly.rootRotation.keys = {rkey(0, 0), rkey(10, quarter)};
  Loaded lt(turnOnly);
  // A quarter turn summed gives r.w = cos(pi/4).
  EXPECT_EQ(lt.file.sumCanceledMovement(0, 10, m, r), 2);
  EXPECT_NEAR(std::fabs(r.w), std::cos(3.14159265f / 4), 1e-4f);
}

// Mirroring flips the translation's x (1 to -1, y stays 2) and the rotation to (-w, -x, y, z); row
// 0 also carries the x scale of 2.
TEST(KeyframeTags, MirroringNegatesWAndXAndTheTranslationsX) {
  SAniFile f;
  SAniTag t;
  t.name = "gun";
  t.translation.keys = {vkey(0, 1, 2, 3)};
  t.rotation.keys = {rkey(0, 8000, 3000, 0)};
  t.scale.keys = {vkey(0, 2, 1, 1)};
  f.tags.push_back(t);
  Loaded l(f);
  ASSERT_TRUE(l.ok);
  const CXForm plain = l.file.tags[0].getTagToBoneMatrixForFrame(0, false);
  const CXForm mirrored = l.file.tags[0].getTagToBoneMatrixForFrame(0, true);
  EXPECT_FLOAT_EQ(plain.m[3][0], 1.0f);
  EXPECT_FLOAT_EQ(mirrored.m[3][0], -1.0f);
  EXPECT_FLOAT_EQ(mirrored.m[3][1], 2.0f);
  CQuat q = l.file.tags[0].rotation.quat(0);
  CXForm expect = xformIdentity;
  expect.setRotationFromQuat(CQuat(-q.w, -q.x, q.y, q.z));
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(mirrored.m[0][c], 2.0f * expect.m[0][c], 1e-5f);
    EXPECT_NEAR(mirrored.m[1][c], expect.m[1][c], 1e-5f);
  }
  // A tag with no keys in any list gives the identity, mirrored or not, at any frame.
  SAniFile bare;
  bare.tags.push_back(SAniTag{"t", "b", {}, {}, {}});
  Loaded lb(bare);
  EXPECT_TRUE(lb.file.tags[0].getTagToBoneMatrixForFrame(3, true) == xformIdentity);
}

// Seven keys: three, one, one root translation key and the tag's two; the bytes add 12, 8, then 16
// for each of the two vector keys and 8 for the type 8 key.
TEST(KeyframeFile, StatsCountKeysAndTheirRoundedBytes) {
  SAniFile f = oneTrack(2, {rkey(0, 1), rkey(1, 2), rkey(2, 3)});  // 12 bytes
  f.tracks.push_back({"other", {5, {rkey(0, 1, 2)}, -1}});          // 6 -> 8
  f.rootTranslation.keys = {vkey(0, 0, 0, 0)};
  f.tags.push_back(SAniTag{"t", "b", {0, {vkey(0, 0, 0, 0)}, -1}, {8, {rkey(0, 0, 0, 0)}, -1}, {}});
  Loaded l(f);
  ASSERT_TRUE(l.ok);
  SSkeletalAnimationFileStats s;
  l.file.getStats(s);
  EXPECT_EQ(s.keyCount, 7);
  EXPECT_EQ(s.keyBytes, 12 + 8 + 16 + 16 + 8);
}

// Each malformed file must fail with a message and leave no tracks and no key data.
TEST(KeyframeFile, BrokenKeyListsAreLoadErrorsAndLeaveTheFileEmpty) {
  struct Case {
    const char* what;
    SAniFile file;
  };
  std::vector<Case> cases;
  {
    SAniFile f = oneTrack(0, {vkey(0, 1, 1, 1)});
    f.tracks[0].list.countOverride = 40000;  // beyond 16 bits' signed range
    cases.push_back({"count above 32767", f});
  }
  {
    SAniFile f = oneTrack(0, {vkey(0, 1, 1, 1), vkey(1, 1, 1, 1)});
    f.tracks[0].list.countOverride = 3;  // one key more than the block holds
    cases.push_back({"list past the block", f});
  }
  {
    SAniFile f = oneTrack(11, {});
    cases.push_back({"unknown type", f});
  }
  {
    SAniFile f = oneTrack(0, {vkey(0, 1, 1, 1)});
    f.keyDataSizeOverride = 1 << 30;
    cases.push_back({"key block beyond the file", f});
  }
  {
    SAniFile f;
    f.rootRotation.countOverride = 0xFFFFFFFEll;  // -2
    cases.push_back({"negative count", f});
  }
  for (Case& c : cases) {
    Loaded l(c.file);
    EXPECT_FALSE(l.ok) << c.what;
    EXPECT_FALSE(l.error.isEmpty()) << c.what;
    EXPECT_EQ(l.file.trackCount, 0) << c.what;
    EXPECT_EQ(l.file.keyData, nullptr) << c.what;
  }
  // Every prefix of a good file ends in an error, never a read past the data.
  SAniFile good = oneTrack(10, {rkey(0, 1, 2, 3), rkey(9, 3, 2, 1)});
  good.tags.push_back(SAniTag{"t", "b", {0, {vkey(0, 0, 0, 0)}, -1}, {}, {}});
  const std::vector<uint8_t> bytes = writeAniFile(good);
  // n runs up to one short of the full size, so every truncation, the empty stream included, must
  // fail.
  for (size_t n = 0; n < bytes.size(); ++n) {
    CSkeletalAnimationFile file;
    String error;
    CInStreamMemory in(bytes.data(), int(n));
    EXPECT_FALSE(file.loadStreamBinary(in, error)) << n;
  }
}

// With no keys, rotation type 8 samples as identity (w = 1) and vector type 0 as zero.
TEST(KeyframeSampling, AnEmptyTrackGivesZeroAndIdentity) {
  Loaded l(oneTrack(8, {}));
  ASSERT_TRUE(l.ok);
  EXPECT_EQ(l.file.tracks[0].list.quat(3).w, 1.0f);
  Loaded v(oneTrack(0, {}));
  EXPECT_EQ(v.file.tracks[0].list.vector(3).x, 0.0f);
}

}  // namespace
