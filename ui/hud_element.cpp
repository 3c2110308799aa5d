// The HUD element tree: activation state machine, channel interpolation,
// composed screen transforms and the element kinds.

#include "ui/hud_element.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/mathutil.h"
#include "render/chudpoly.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/model_instance.h"
#include "render/tagged_text.h"
#include "core/ql_string.h"

namespace {

// Linear in elapsed fraction: start 0, target 10, 0.25 left of 1.0 gives 0 + 0.75 × 10 = 7.5. A
// zero duration gives the target at once.
float lerpChannel(float start, float target, float timeLeft, float duration) {
  if (duration > 0.0f) return start + (1.0f - timeLeft / duration) * (target - start);
  return target;
}

// Clamped at zero so a finished channel stays finished and lerpChannel never goes past its target.
void runOut(float& timeLeft, float dt) { timeLeft = std::max(0.0f, timeLeft - dt); }

// Continues a running transition in place when one is running, else starts a
// new one from the current value.
void startChannel(float current, float& start, float& target, float& timeLeft, float& duration,
                  float newTarget, float t) {
  // The new transition starts from the currently displayed value, so a retarget mid-transition
  // continues without a jump. Times of zero or less become an immediate change.
  start = current;
  target = newTarget;
  duration = t > 0.0f ? t : 0.0f;
  timeLeft = duration;
}

const char* stateName(CHudElement::EState s) {
  switch (s) {
    case CHudElement::eInactive: return "inactive";
    case CHudElement::eActivating: return "activating";
    case CHudElement::eActive: return "active";
    case CHudElement::eDeactivating: return "deactivating";
  }
  // Fallback for values outside the enum.
  return "?";
}

}  // namespace

// Interpolates each of the four bytes on its own, from the top byte down. Each result is clamped
// to 0..255 before truncation, so an f outside 0..1 cannot spill into the next byte. For example,
// 0x00000000 to 0xFF000000 at f 0.5 gives 127.5, so 0x7F000000.
uint32_t lerpColorBytes(uint32_t a, uint32_t b, float f) {
  uint32_t out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const float from = float((a >> shift) & 0xFF), to = float((b >> shift) & 0xFF);
    float v = from + f * (to - from);
    v = std::clamp(v, 0.0f, 255.0f);
    out |= uint32_t(v) << shift;
  }
  return out;
}

// ---- CHudElement -------------------------------------------------------------

CHudElement::CHudElement() : position(0, 0, 0) {}

CHudElement::~CHudElement() {}

// Back to active with scale 1, bank 0, full opacity and white. Children are reset recursively,
// then dropped from the list.
void CHudElement::reset() {
  enabled = true;
  spareFlag = false;
  state = eActive;
  stateTimeLeft = stateDuration = 0.0f;
  position = CVector(0, 0, 0);
  for (int i = 0; i < 3; ++i) positionStart[i] = positionTarget[i] = 0.0f;
  positionTimeLeft = positionDuration = 0.0f;
  bank = bankStart = bankTarget = bankTimeLeft = bankDuration = 0.0f;
  scale = scaleStart = scaleTarget = 1.0f;
  scaleTimeLeft = scaleDuration = 0.0f;
  opacity = opacityStart = opacityTarget = 1.0f;
  opacityTimeLeft = opacityDuration = 0.0f;
  color = colorStart = colorTarget = 0xFFFFFFFF;
  colorTimeLeft = colorDuration = 0.0f;
  parent = nullptr;
  for (int i = 0; i < children.n(); ++i) children[i]->reset();
  // Children are not deleted here; only their pointers leave the list.
  children.n(0);   // keeps the allocation
}

void CHudElement::activate(float t) {
  // Disabled elements ignore activation, and an element already activating or active is left
  // alone.
  if (!enabled || state == eActivating || state == eActive) return;
  if (state == eInactive) {
    leave(eInactive, 0.0f);
    // A positive time fades in through eActivating; zero or less jumps straight to eActive.
    if (t > 0.0f) {
      enter(eActivating, t);
      state = eActivating;
      stateTimeLeft = stateDuration = t;
    } else {
      enter(eActive);
      state = eActive;
      stateTimeLeft = stateDuration = 0.0f;
    }
    return;
  }
  // deactivating
  leave(eDeactivating);
  // Reversing mid-fade keeps the visual progress. With duration 2 and 0.5 left of the fade-out
  // (75% out), t 1 gives 1 × (1 − 0.5/2) = 0.75 left of the fade-in, so 25% in.
  if (t > 0.0f && stateDuration > 0.0f) {
    const float oldDuration = stateDuration;
    stateDuration = t;
    stateTimeLeft = t * (1.0f - stateTimeLeft / oldDuration);
    enter(eActivating, t);
    state = eActivating;
  } else {
    enter(eActive);
    state = eActive;
    stateTimeLeft = stateDuration = 0.0f;
  }
}

void CHudElement::deactivate(float t) {
  // Unlike activate, the enabled flag is not consulted here.
  if (state == eInactive || state == eDeactivating) return;
  if (state == eActive) {
    leave(eActive);
    if (t > 0.0f) {
      enter(eDeactivating, t);
      state = eDeactivating;
      stateTimeLeft = stateDuration = t;
    } else {
      enter(eInactive);
      state = eInactive;
      stateTimeLeft = stateDuration = 0.0f;
    }
    return;
  }
  // activating
  leave(eActivating);
  // Same mapping as in activate. With 3 of 4 left of the fade-in (25% in), t 2 gives 2 × (1 −
  // 0.75) = 0.5 left of the fade-out.
  if (t > 0.0f && stateDuration > 0.0f) {
    const float oldDuration = stateDuration;
    stateDuration = t;
    stateTimeLeft = t * (1.0f - stateTimeLeft / oldDuration);
    enter(eDeactivating, t);
    state = eDeactivating;
  } else {
    enter(eInactive);
    state = eInactive;
    stateTimeLeft = stateDuration = 0.0f;
  }
}

// Recomputes every displayed value from its start, target and remaining time. The bank is wrapped
// after interpolation, so the tween itself runs on the unwrapped angles.
void CHudElement::updateChannels() {
  position.x = lerpChannel(positionStart[0], positionTarget[0], positionTimeLeft, positionDuration);
  position.y = lerpChannel(positionStart[1], positionTarget[1], positionTimeLeft, positionDuration);
  position.z = lerpChannel(positionStart[2], positionTarget[2], positionTimeLeft, positionDuration);
  bank = wrap2Pi(lerpChannel(bankStart, bankTarget, bankTimeLeft, bankDuration));
  scale = lerpChannel(scaleStart, scaleTarget, scaleTimeLeft, scaleDuration);
  opacity = lerpChannel(opacityStart, opacityTarget, opacityTimeLeft, opacityDuration);
  color = colorDuration > 0.0f ? lerpColorBytes(colorStart, colorTarget, 1.0f - colorTimeLeft / colorDuration)
                               : colorTarget;
}

void CHudElement::runOutTimes(float dt) {
  runOut(stateTimeLeft, dt);
  runOut(positionTimeLeft, dt);
  runOut(bankTimeLeft, dt);
  runOut(scaleTimeLeft, dt);
  runOut(opacityTimeLeft, dt);
  runOut(colorTimeLeft, dt);
}

// Values are computed before this frame's dt is subtracted. The first frame of a transition
// therefore shows its start, and the target appears the frame after its time reaches zero.
void CHudElement::process(float dt) {
  if (state == eInactive) return;
  updateChannels();
  for (int i = 0; i < children.n(); ++i) children[i]->process(dt);
  if (stateTimeLeft <= 0.0f) {
    // enter is called before the state field changes, so an override still sees the old state.
    if (state == eDeactivating) {
      enter(eInactive);
      state = eInactive;
    } else if (state == eActivating) {
      enter(eActive);
      state = eActive;
    }
  }
  runOutTimes(dt);
}

void CHudElement::processInput(float dt) {
  // Input stops as soon as deactivation starts, while render continues until the element is
  // inactive.
  if (state == eInactive || state == eDeactivating) return;
  for (int i = 0; i < children.n(); ++i) children[i]->processInput(dt);
}

void CHudElement::render() {
  if (state == eInactive) return;
  for (int i = 0; i < children.n(); ++i) children[i]->render();
}

void CHudElement::addChild(CHudElement* child) {
  // Stores the raw pointer without checking for an existing parent or a duplicate entry.
  child->parent = this;
  children.add() = child;
}

void CHudElement::setPosition(const CVector& target, float t) {
  float cur[3] = {position.x, position.y, position.z};
  float tgt[3] = {target.x, target.y, target.z};
  for (int i = 0; i < 3; ++i) {
    positionStart[i] = cur[i];
    positionTarget[i] = tgt[i];
  }
  // Times of zero or less set the position at once.
  positionDuration = positionTimeLeft = t > 0.0f ? t : 0.0f;
  if (positionDuration <= 0.0f) position = target;
}
void CHudElement::setBank(float target, float t) {
  startChannel(bank, bankStart, bankTarget, bankTimeLeft, bankDuration, target, t);
  if (bankDuration <= 0.0f) bank = wrap2Pi(target);
}
void CHudElement::setScale(float target, float t) {
  startChannel(scale, scaleStart, scaleTarget, scaleTimeLeft, scaleDuration, target, t);
  if (scaleDuration <= 0.0f) scale = target;
}
void CHudElement::setOpacity(float target, float t) {
  startChannel(opacity, opacityStart, opacityTarget, opacityTimeLeft, opacityDuration, target, t);
  if (opacityDuration <= 0.0f) opacity = target;
}
void CHudElement::setColor(uint32_t target, float t) {
  colorStart = color;
  colorTarget = target;
  colorDuration = colorTimeLeft = t > 0.0f ? t : 0.0f;
  if (colorDuration <= 0.0f) color = target;
}

CXForm CHudElement::getTransform() const {
  CXForm s, r, tr;
  s.setupScale(scale);
  r.setupRotZ(bank);
  tr.setupTranslate(position);
  // Combines scale, bank rotation and translation, in that product order.
  return s * r * tr;
}

CXForm CHudElement::getLocalToScreenTransform() const {
  CXForm x = getTransform();
  // Each ancestor's transform is multiplied on the right, walking up to the root.
  for (const CHudElement* p = parent; p; p = p->parent) x = x * p->getTransform();
  return x;
}

CVector CHudElement::getScreenPosition() const { return getLocalToScreenTransform().getTrans(); }
// Scale and opacity multiply down the chain and bank adds. For example, scale 0.5 under a parent
// at 2 renders at 1.
float CHudElement::getScreenScale() const { return parent ? scale * parent->getScreenScale() : scale; }
float CHudElement::getScreenBank() const { return parent ? bank + parent->getScreenBank() : bank; }
float CHudElement::getScreenOpacity() const { return parent ? opacity * parent->getScreenOpacity() : opacity; }

// Each line moves y down by the font height, and x and y are passed on so children continue below.
// With no debug font nothing is drawn and y stays put.
void CHudElement::renderDebug(int& x, int& y) {
  CBitFont* font = gDebugFont;
  char line[160];
  auto put = [&](const char* s) {
    if (font) {
      font->drawText(s, float(x), float(y), 0xFFFFFFFF, 0xFF000000);
      y += font->tallestChar;
    }
  };
  std::snprintf(line, sizeof line, "[%.2f/%.2f] state: %s", stateTimeLeft, stateDuration, stateName(state));
  put(line);
  std::snprintf(line, sizeof line, "[%.2f/%.2f] pos: [%.2f, %.2f, %.2f] | [%.2f, %.2f, %.2f]", positionTimeLeft,
                positionDuration, position.x, position.y, position.z, positionTarget[0], positionTarget[1],
                positionTarget[2]);
  put(line);
  std::snprintf(line, sizeof line, "[%.2f/%.2f] bank: %.2f | %.2f", bankTimeLeft, bankDuration, bank, bankTarget);
  put(line);
  std::snprintf(line, sizeof line, "[%.2f/%.2f] scale: %.2f | %.2f", scaleTimeLeft, scaleDuration, scale,
                scaleTarget);
  put(line);
  std::snprintf(line, sizeof line, "[%.2f/%.2f] opacity: %.2f | %.2f", opacityTimeLeft, opacityDuration, opacity,
                opacityTarget);
  put(line);
  std::snprintf(line, sizeof line, "[%.2f/%.2f] color: 0x%x | 0x%x", colorTimeLeft, colorDuration, color,
                colorTarget);
  put(line);
  put("transform");
  const CXForm xf = getTransform();
  // Prints only the first three columns of each row.
  for (int r = 0; r < 4; ++r) {
    std::snprintf(line, sizeof line, "| %0.02f %0.02f %0.02f |", xf.m[r][0], xf.m[r][1], xf.m[r][2]);
    put(line);
  }
  for (int i = 0; i < children.n(); ++i) children[i]->renderDebug(x, y);
}

// ---- CHudText ----------------------------------------------------------------

void CHudText::reset() {
  CHudElement::reset();
  text[0] = '\0';
  font = gHudFont;
  // Per parserAlignment, 1 maps to left/top and 3 maps to centre.
  hAlign = 1;
  vAlign = 3;
  shadowColor = 0;
  textWidth = 0.0f;
}

void CHudText::setText(const char* newText, CBitFont* newFont, EHAlignment h, EVAlignment v) {
  // Both text and font are needed for the text to be kept; if either is missing the text is
  // emptied, but the font is still stored.
  if (newText && newFont) {
    std::snprintf(text, sizeof text, "%s", newText);
  } else {
    text[0] = '\0';
  }
  font = newFont;
  hAlign = h;
  vAlign = v;
  // The width is measured only while textWidth is not positive. Once set, it is kept for later
  // texts until reset.
  if (text[0] && font && textWidth <= 0.0f) textWidth = font->getTextWidth(text);
}

namespace {
// Left/top 1 -> 0, centre 3 -> 1, right/bottom 2 -> 2.
int parserAlignment(int32_t a) { return a == 1 ? 0 : a == 3 ? 1 : a == 2 ? 2 : 0; }
}  // namespace

void CHudText::render() {
  CHudElement::render();
  // Text draws only when fully active, not during either fade.
  if (state != eActive || !text[0] || !font) return;
  const float screenScale = getScreenScale();
  const float fontScale = font->scale;
  // The font's scale is set for this draw and put back at the end, even when parsing fails.
  font->setScale(screenScale * fontScale);
  CTaggedTextParser parser;
  parser.setFont(font);
  parser.setOpacity(getScreenOpacity());
  parser.setColor(color);
  parser.setShadowColor(shadowColor);
  // The wrap width scales with the element, so scaled text wraps at the same words.
  const int width = int(textWidth * screenScale);
  String error;
  if (parser.parse(text, width, error)) {
    const CVector at = getScreenPosition();
    parser.position(int(at.x), int(at.y), width, ETextAlignX(parserAlignment(hAlign)),
                    ETextAlignY(parserAlignment(vAlign)));
    parser.render();
  }
  font->setScale(fontScale);
}

// ---- CHudImage ---------------------------------------------------------------

void CHudImage::reset() {
  CHudElement::reset();
  hAlign = vAlign = 3;
  previousImage = currentImage = nullptr;
  fadeTimeLeft = fadeDuration = 0.0f;
}

void CHudImage::process(float dt) {
  // The crossfade counts down only while the element is not inactive.
  if (state != eInactive) runOut(fadeTimeLeft, dt);
  CHudElement::process(dt);
}

float CHudImage::previousWeight() const {
  return (fadeTimeLeft > 0.0f && fadeDuration > 0.0f) ? fadeTimeLeft / fadeDuration : 0.0f;
}

void CHudImage::render() {
  const CVector at = getScreenPosition();
  const float screenBank = getScreenBank(), screenScale = getScreenScale(), screenOpacity = getScreenOpacity();
  CHudElement::render();
  if (state != eActive) return;
  const float previous = previousWeight();
  const SHudImageRecord* images[2] = {previousImage, currentImage};
  // The two weights sum to 1, so the images crossfade.
  const float weights[2] = {previous, 1.0f - previous};
  for (int i = 0; i < 2; ++i) {
    const SHudImageRecord* image = images[i];
    const float alpha = weights[i] * screenOpacity;
    if (!image || alpha <= 0.0f) continue;
    CHUDPoly poly;
    poly.reset();
    poly.alignX = hAlign;
    poly.alignY = vAlign;
    poly.x = at.x;
    poly.y = at.y;
    poly.angle = screenBank;
    poly.texture = image->texture;
    poly.leftU = image->u0;
    poly.rightU = image->u1;
    poly.topV = image->v0;
    poly.bottomV = image->v1;
    poly.width = image->width * screenScale;
    poly.height = image->height * screenScale;
    const uint32_t a = uint32_t(std::clamp(alpha * 255.0f, 0.0f, 255.0f));
    // Keeps the element's RGB and replaces alpha. For example, weight 0.25 at opacity 1 gives
    // 63.75, truncated to alpha 63.
    poly.colour = (color & 0x00FFFFFF) | (a << 24);
    poly.multiTextureBlend = 0;
    poly.draw(ePolyBlend_Alpha, 3);
  }
}

// ---- CHudModel ---------------------------------------------------------------

CHudModel::CHudModel() {
  for (int i = 0; i < 3; ++i) {
    lightDirection[i] = CVector(0, 0, 1);
    for (int c = 0; c < 3; ++c) lightColor[i][c] = 1.0f;
  }
}

void CHudModel::reset() {
  CHudElement::reset();
  fadeOutTime = displayTimeLeft = 0.0f;
  model = nullptr;
  modelPosition = CVector(0, 0, 0);
  orientation = CEulerAngles(0, 0, 0);
  spin[0] = spin[1] = spin[2] = 0.0f;
  modelScale = 1.0f;
  for (int i = 0; i < 3; ++i) {
    lightDirection[i] = CVector(0, 0, 1);
    for (int c = 0; c < 3; ++c) lightColor[i][c] = 1.0f;
    ambient[i] = 1.0f;
  }
  x1 = 0.0f;
  x2 = 1.0f;
  y1 = 0.0f;
  y2 = 1.0f;
}

// The second float is ignored. displayTime sets how long the model shows before process starts its
// fade-out.
void CHudModel::activate(float t, float, float displayTime) {
  displayTimeLeft = displayTime;
  CHudElement::activate(t);
}

void CHudModel::setupLight(const CVector& direction, float r, float g, float b, int index) {
  // An index outside 0..2 logs a debug line and changes nothing.
  if (index < 0 || index >= 3) {
    redText("ui", "CHudModel::setupLight: light %d is not one of the model's three lights\n", index);
    return;
  }
  lightDirection[index] = direction;
  lightColor[index][0] = r;
  lightColor[index][1] = g;
  lightColor[index][2] = b;
}

void CHudModel::process(float dt) {
  // Without a model the element neither processes nor counts down, so it never deactivates by
  // time.
  if (state == eInactive || !model) return;
  CHudElement::process(dt);
  // Called on every frame once the time is up; deactivate ignores repeat calls while already
  // deactivating.
  if (displayTimeLeft <= 0.0f) deactivate(fadeOutTime);
  // Spin is added per frame; dt is not applied.
  orientation.pitch += spin[0];
  orientation.heading += spin[1];
  orientation.bank += spin[2];
  runOut(displayTimeLeft, dt);
}

// An empty box (a model with no extent) keeps scale 1 rather than dividing
// by zero.
float CHudModel::unitScale(float x, float y, float z, float zy) {
  // Fits the model to unit size by its widest horizontal extent, or by y when y × zoomY exceeds
  // that. With zy 1: x 2, z 1, y 1 gives 1/2; the same with y 4 gives 1/4.
  const float widest = std::max(x, z);
  if (zy * y > widest) return 1.0f / (zy * zy * y);
  return widest > 0.0f ? 1.0f / widest : 1.0f;
}

void CHudModel::render() {
  CHudElement::render();
  if (state != eActive || !model) return;
  // CMini3D settings are static. Those changed below are saved here and restored after drawing.
  const int oldBlend = CMini3D::getMultiTextureBlend();
  const int32_t oldPolyFlag = CMini3D::polyFlag;
  const int32_t oldLighting = CMini3D::useLighting;
  float oldA, oldR, oldG, oldB;
  CMini3D::getARGB(&oldA, &oldR, &oldG, &oldB);
  float wx1, wy1, wx2, wy2;
  CMini3D::getWindow(&wx1, &wy1, &wx2, &wy2);

  CMini3D::setMultiTextureBlend(41);
  CMini3D::polyFlag = 0;
  CMini3D::setupFlags();
  CMini3D::setARGB(0xFFFFFFFF);
  CMini3D::setLightEnable(1);
  CMini3D::setProjectionMode(0);
  CMini3D::setZoom(1.0f, eZoomMethod_Default);
  CMini3D::setNearFarClippingPlane(kNearPlane, kFarPlane);
  // The saved window is scaled by x1..y2; the defaults 0, 0, 1, 1 give (0, 0, wx2, wy2).
  CMini3D::setWindow(wx1 * x1, wy1 * y1, wx2 * x2, wy2 * y2);
  CMini3D::clear(2);
  CMini3D::setViewPosition(kZeroVector);
  CMini3D::setViewOrientation(kZeroEulerAngles);
  CMini3D::setOrigin(kZeroVector);
  CMini3D::setAmbientLight(ambient[0], ambient[1], ambient[2]);
  for (int i = 0; i < 3; ++i) {
    CMini3D::setLightColor(lightColor[i][0], lightColor[i][1], lightColor[i][2], i);
    CMini3D::setLightVector(lightDirection[i], i);
  }

  const CBoundingBox3D& box = model->getBoundingBox();
  // Uses the larger absolute bound on each axis, so an off-centre model is sized by its farther
  // side.
  const float bx = std::max(std::fabs(box.min.x), std::fabs(box.max.x));
  const float by = std::max(std::fabs(box.min.y), std::fabs(box.max.y));
  const float bz = std::max(std::fabs(box.min.z), std::fabs(box.max.z));
  const float zy = CMini3D::zoomY;
  modelScale = unitScale(bx, by, bz, zy);
  CXForm sizeTo;
  sizeTo.identity();
  sizeTo.m[0][0] = modelScale;
  // y gets an extra zoomY factor that x and z do not.
  sizeTo.m[1][1] = modelScale * zy;
  sizeTo.m[2][2] = modelScale;
  CXForm place;
  place.setupLocalToParent(modelPosition, orientation);
  CMini3D::instance(sizeTo * place);
  model->render();
  CMini3D::instanceRestore();
  CMini3D::setValidStates();

  // Restores what was saved above.
  CMini3D::setWindow(wx1, wy1, wx2, wy2);
  CMini3D::setLightEnable(oldLighting);
  CMini3D::polyFlag = oldPolyFlag;
  CMini3D::setupFlags();
  CMini3D::setARGB(oldA, oldR, oldG, oldB);
  CMini3D::setMultiTextureBlend(oldBlend);
}

// ---- CHudMessage -------------------------------------------------------------

void CHudMessage::reset() {
  // The base reset empties the child list, so both children are reset and re-added on each reset.
  // The message starts invisible.
  CHudElement::reset();
  child0.reset();
  child1.reset();
  addChild(&child0);
  addChild(&child1);
  displayTimeLeft = fadeOutTime = 0.0f;
  pulseOn = false;
  pulsePhase = 0;
  pulseTimer = pulsePeriod0 = pulsePeriod1 = 0.0f;
  pulseScale0 = pulseScale1 = 1.0f;
  setOpacity(0.0f);
}

// A running fade carries on from where it is.
void CHudMessage::enter(EState s, float t) {
  // The two fading states tween opacity over t; the settled states snap to it.
  switch (s) {
    case eInactive: setOpacity(0.0f); break;
    case eActivating: setOpacity(1.0f, t); break;
    case eActive: setOpacity(1.0f); break;
    case eDeactivating: setOpacity(0.0f, t); break;
  }
}

void CHudMessage::process(float dt) {
  if (state == eInactive) return;
  // Deactivation starts on the first frame that sees the time at zero or below. The time keeps
  // going negative, and deactivate ignores repeat calls.
  if (displayTimeLeft <= 0.0f) deactivate(fadeOutTime);
  displayTimeLeft -= dt;
  // The pulse alternates child0's scale between pulseScale1 and pulseScale0, each phase lasting
  // its own period.
  if (pulseOn && pulseTimer <= 0.0f) {
    if (pulsePhase == 0) {
      pulseTimer = pulsePeriod1;
      // The tween is given one dt more than the phase it belongs to.
      child0.setScale(pulseScale1, pulsePeriod1 + dt);
      pulsePhase = 1;
    } else {
      pulseTimer = pulsePeriod0;
      child0.setScale(pulseScale0, pulsePeriod0 + dt);
      pulsePhase = 0;
    }
  }
  // The timer starts at 0, so the first pulse begins on the first processed frame.
  pulseTimer -= dt;
  CHudElement::process(dt);
}
