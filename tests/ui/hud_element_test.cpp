// The HUD element tree: activation timing, channel interpolation, composed
// screen values and the kinds' own rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "render/font.h"
#include "ui/hud_element.h"

namespace {

struct Counting : CHudElement {
  int enters[4] = {}, leaves[4] = {};
  void enter(EState s, float) override { ++enters[s]; }
  void leave(EState s, float) override { ++leaves[s]; }
};

TEST(HudElement, ResetLeavesAnActiveWhiteElementAndReleasesChildren) {
  CHudElement root, child;
  root.reset();
  child.reset();
  root.addChild(&child);
  child.setScale(3.0f);
  ASSERT_EQ(child.parent, &root);
  root.reset();
  EXPECT_EQ(root.children.n(), 0);
  EXPECT_EQ(child.getScale(), 1.0f);   // the former child was reset too
  EXPECT_EQ(child.parent, nullptr);
  EXPECT_EQ(root.state, CHudElement::eActive);
  EXPECT_EQ(root.getColor(), 0xFFFFFFFFu);
  EXPECT_TRUE(root.isActive());
}

TEST(HudElement, ActivationTakesItsTimeAndEndsOnTheFollowingUpdate) {
  Counting e;
  e.reset();
  e.deactivate(0.0f);
  EXPECT_EQ(e.state, CHudElement::eInactive);
  e.activate(0.5f);
  EXPECT_EQ(e.state, CHudElement::eActivating);
  EXPECT_EQ(e.enters[CHudElement::eActivating], 1);
  EXPECT_EQ(e.leaves[CHudElement::eInactive], 1);
  e.process(0.25f);
  e.process(0.25f);   // time left reaches 0 here
  EXPECT_EQ(e.state, CHudElement::eActivating);
  e.process(0.25f);
  EXPECT_EQ(e.state, CHudElement::eActive);
  EXPECT_EQ(e.enters[CHudElement::eActive], 1);
  e.activate(1.0f);   // already active: nothing
  EXPECT_EQ(e.state, CHudElement::eActive);
}

TEST(HudElement, DeactivatingPartWayReversesInPlace) {
  CHudElement e;
  e.reset();
  e.deactivate(0.0f);
  e.activate(0.5f);
  e.process(0.25f);
  e.deactivate(1.0f);
  EXPECT_EQ(e.state, CHudElement::eDeactivating);
  EXPECT_FLOAT_EQ(e.stateDuration, 1.0f);
  EXPECT_FLOAT_EQ(e.stateTimeLeft, 0.5f);
  // and back again
  e.activate(2.0f);
  EXPECT_EQ(e.state, CHudElement::eActivating);
  EXPECT_FLOAT_EQ(e.stateTimeLeft, 1.0f);
  // a disabled element does not activate
  CHudElement off;
  off.reset();
  off.deactivate(0.0f);
  off.enabled = false;
  off.activate(0.0f);
  EXPECT_EQ(off.state, CHudElement::eInactive);
}

TEST(HudElement, ChannelsInterpolateAndColourBytesTruncate) {
  CHudElement e;
  e.reset();
  e.setColor(0xFF000000);
  e.setColor(0xFFFFFFFF, 1.0f);
  e.setScale(3.0f, 1.0f);
  e.setPosition(CVector(10, 20, 0), 0.0f);   // duration 0 shows the target
  e.process(0.5f);
  e.process(0.0f);
  EXPECT_EQ(e.getColor(), 0xFF7F7F7Fu);
  EXPECT_FLOAT_EQ(e.getScale(), 2.0f);
  EXPECT_FLOAT_EQ(e.position.x, 10.0f);
  EXPECT_EQ(lerpColorBytes(0x00FF0080, 0xFF00FF80, 0.5f), 0x7F7F7F80u);
  // bank wraps into 0..2pi
  e.setBank(-1.0f);
  e.process(0.0f);
  EXPECT_NEAR(e.getBank(), 2.0f * float(M_PI) - 1.0f, 1e-5);
}

TEST(HudElement, ScreenValuesComposeDownTheTree) {
  CHudElement root, child;
  root.reset();
  child.reset();
  root.addChild(&child);
  root.setScale(2.0f);
  root.setOpacity(0.5f);
  root.setBank(0.5f);
  root.setPosition(CVector(100, 50, 0));
  child.setScale(3.0f);
  child.setOpacity(0.5f);
  child.setBank(0.25f);
  child.setPosition(CVector(10, 0, 0));
  EXPECT_FLOAT_EQ(child.getScreenScale(), 6.0f);
  EXPECT_FLOAT_EQ(child.getScreenOpacity(), 0.25f);
  EXPECT_FLOAT_EQ(child.getScreenBank(), 0.75f);
  // The child's offset is scaled and turned by its parent, then moved.
  const CVector p = child.getScreenPosition();
  EXPECT_NEAR(p.x, 100 + 20 * std::cos(0.5f), 1e-4);
  EXPECT_NEAR(p.y, 50 + 20 * std::sin(0.5f), 1e-4);
}

struct FixedWidthFont : CBitFont {
  float getTextWidth(const char* text) const override { return 2.0f * float(std::strlen(text)); }
};

TEST(HudElement, TextKeepsAtMost255CharactersAndNeedsAFont) {
  CHudText t;
  t.reset();
  FixedWidthFont font;
  const std::string longText(300, 'a');
  t.setText(longText.c_str(), &font, eHAlign_Right, eVAlign_Centre);
  EXPECT_EQ(std::strlen(t.text), 255u);
  EXPECT_FLOAT_EQ(t.textWidth, 510.0f);   // measured once while the width was unset
  EXPECT_EQ(t.hAlign, 2);
  t.setText("short", &font, eHAlign_Left, eVAlign_Top);
  EXPECT_FLOAT_EQ(t.textWidth, 510.0f);   // an explicit width stays
  // Drawing scales the font by the screen scale and puts its scale back.
  CHudElement parent;
  parent.reset();
  parent.addChild(&t);
  parent.setScale(2.0f);
  font.scale = 0.5f;
  t.render();
  EXPECT_EQ(font.scale, 0.5f);
  t.setText("lost", nullptr, eHAlign_Left, eVAlign_Top);
  EXPECT_STREQ(t.text, "");   // no font: the text empties
}

TEST(HudElement, ModelScaleRuleAndLights) {
  // Tall: zy * Y beats the widest of X and Z, and zy enters twice.
  EXPECT_FLOAT_EQ(CHudModel::unitScale(1, 8, 2, 0.5f), 1.0f / (0.5f * 0.5f * 8));
  EXPECT_FLOAT_EQ(CHudModel::unitScale(3, 4, 2, 0.5f), 1.0f / 3);
  CHudModel m;
  m.reset();
  m.setupLight(CVector(1, 0, 0), 0.5f, 0.25f, 0.0f, 2);
  EXPECT_EQ(m.lightDirection[2].x, 1.0f);
  EXPECT_EQ(m.lightColor[2][1], 0.25f);
  m.setupLight(CVector(0, 1, 0), 0, 0, 0, 3);   // ignored
  m.setupLight(CVector(0, 1, 0), 0, 0, 0, -1);
  EXPECT_EQ(m.lightDirection[0].z, 1.0f);
  EXPECT_EQ(CHudModel::kNearPlane, 1.0f);
  EXPECT_EQ(CHudModel::kFarPlane, 2550.0f);
}

TEST(HudElement, ImageCrossFadeWeights) {
  CHudImage im;
  im.reset();
  im.fadeDuration = im.fadeTimeLeft = 1.0f;
  im.process(0.25f);
  EXPECT_FLOAT_EQ(im.previousWeight(), 0.75f);
  im.process(1.0f);
  EXPECT_FLOAT_EQ(im.previousWeight(), 0.0f);
}

TEST(HudElement, MessageFadesAndPulses) {
  CHudImage a, b;
  CHudMessage msg(a, b);
  msg.reset();
  EXPECT_EQ(msg.getOpacity(), 0.0f);
  EXPECT_EQ(a.parent, &msg);
  EXPECT_EQ(msg.children.n(), 2);
  msg.deactivate(0.0f);
  EXPECT_EQ(msg.getOpacity(), 0.0f);
  msg.displayTimeLeft = 10.0f;
  msg.fadeOutTime = 0.5f;
  msg.pulseOn = true;
  msg.pulsePeriod0 = 0.2f;
  msg.pulsePeriod1 = 0.4f;
  msg.pulseScale1 = 2.0f;
  msg.activate(1.0f);
  msg.process(0.5f);
  EXPECT_EQ(msg.pulsePhase, 1);
  EXPECT_FLOAT_EQ(a.scaleTarget, 2.0f);
  EXPECT_FLOAT_EQ(a.scaleDuration, 0.4f + 0.5f);   // the period plus dt
  msg.process(0.0f);
  EXPECT_NEAR(msg.getOpacity(), 0.5f, 1e-5);
  EXPECT_EQ(msg.pulsePhase, 0);   // the timer had run out: back towards phase 0's scale
  EXPECT_FLOAT_EQ(a.scaleTarget, 1.0f);
  // display time runs out: fades over the fade-out time
  msg.displayTimeLeft = 0.0f;
  msg.process(0.1f);
  EXPECT_EQ(msg.state, CHudElement::eDeactivating);
  EXPECT_FLOAT_EQ(msg.stateDuration, 0.5f);
}

}  // namespace
