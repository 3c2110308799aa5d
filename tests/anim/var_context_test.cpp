/*
 * Checks how CAnimationVarContext resolves, clamps, normalises and stores variables. A lookup
 * starts at the asked context and walks up the parent chain, falling back to the definition's
 * default when no context holds a value. setValue clamps into the definition's range and refuses
 * NaN. getNormalizedValue maps into 0..1. One context holds at most four entries, and adding a
 * fifth produces a fatal report.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "anim/anim_var_context.h"

#include "fatal_capture.h"

namespace {

// snprintf truncates a long name to the buffer and always terminates it, so a definition built
// here always has a valid C string name.
SAnimationVarDef var(const char* name, float def, float min, float max) {
  SAnimationVarDef d;
  std::snprintf(d.name, sizeof d.name, "%s", name);
  d.defaultValue = def;
  d.setRange(min, max);
  return d;
}

TEST(AnimationVarContext, ValuesComeFromTheNearestContextThenTheDefault) {
  SAnimationVarDef speed = var("speed", 2.0f, 0.0f, 10.0f), lean = var("lean", 0.0f, -1.0f, 1.0f);
  CAnimationVarContext instance, current, previous;
  // Both contexts share instance as parent, so a value set on current stays invisible to previous,
  // while one set on instance shows through both.
  current.parent = previous.parent = &instance;
  EXPECT_EQ(*current.getValue(&speed), 2.0f);
  current.setValue(&speed, 7.0f);
  EXPECT_EQ(*current.getValue(&speed), 7.0f);
  EXPECT_EQ(*previous.getValue(&speed), 2.0f);
  EXPECT_EQ(instance.count, 0);
  instance.setValue(&lean, 0.5f);
  EXPECT_EQ(*current.getValue(&lean), 0.5f);
  current.setValue(&speed, 50.0f);
  // 50 is clamped to the range's top of 10, and count stays 1 because the existing speed entry is
  // overwritten.
  EXPECT_EQ(*current.getValue(&speed), 10.0f);
  EXPECT_EQ(current.count, 1);
  current.setValue(&lean, -5.0f);
  // -5 clamps to -1, the bottom of [-1, 1], so the normalised value is (-1 - -1) / 2 = 0.
  EXPECT_EQ(current.getNormalizedValue(&lean), 0.0f);
  current.setValue(&lean, 1.0f);
  EXPECT_EQ(current.getNormalizedValue(&lean), 1.0f);
  EXPECT_EQ(current.getNormalizedValue(&speed), 1.0f);
}

// NaN never gets in: setting it keeps the stored value (a new entry keeps its
// default), and a value or range that makes NaN normalises to the low end.
TEST(AnimationVarContext, NaNLeavesTheValueAndNormalisesToTheLowEnd) {
  SAnimationVarDef speed = var("speed", 2.0f, 0.0f, 10.0f), open = var("open", 1.0f, -INFINITY, INFINITY);
  CAnimationVarContext c;
  c.setValue(&speed, NAN);
  EXPECT_EQ(c.count, 1);
  EXPECT_EQ(*c.getValue(&speed), 2.0f);
  c.setValue(&speed, 6.0f);
  c.setValue(&speed, NAN);
  EXPECT_EQ(*c.getValue(&speed), 6.0f);
  // With an infinite range the quotient is (1 + inf) / (inf + inf), which is inf / inf and
  // therefore NaN.
  EXPECT_EQ(c.getNormalizedValue(&open), 0.0f);
  SAnimationVarDef nanDefault = var("nan", NAN, 0.0f, 1.0f);
  EXPECT_EQ(c.getNormalizedValue(&nanDefault), 0.0f);
}

TEST(AnimationVarContext, AZeroRangeNormalisesToZero) {
  SAnimationVarDef flat = var("flat", 3.0f, 3.0f, 3.0f);
  CAnimationVarContext c;
  // A zero-width range would divide 0 by 0, but the expected result is 0 and not NaN.
  EXPECT_EQ(c.getNormalizedValue(&flat), 0.0f);
}

TEST(AnimationVarContext, AFifthValueIsAFatalReport) {
  SAnimationVarDef v[5] = {var("a", 0, 0, 1), var("b", 0, 0, 1), var("c", 0, 0, 1), var("d", 0, 0, 1),
                           var("e", 0, 0, 1)};
  CAnimationVarContext c;
  for (int i = 0; i < 4; ++i) c.setValue(&v[i], 0.5f);
  c.setValue(&v[0], 0.25f);  // an existing entry is overwritten, not added
  EXPECT_EQ(c.count, 4);
  // The lambda's call must raise this exact fatal message, and the count checked next shows that
  // nothing was added.
  EXPECT_EQ(fatalMessageOf([&] { c.setValue(&v[4], 0.5f); }),
            "Animation variable context is full: no room for 'e' (4 values)");
  EXPECT_EQ(c.count, 4);
}

}  // namespace
