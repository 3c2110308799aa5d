#pragma once
// The HUD's screen elements: a tree of elements with a timed activation state
// and animated transform channels (position, bank, uniform scale, opacity,
// colour) composed down the tree, and the kinds that draw text, a cross-fading
// image, a lit model in a window of the screen and a pulsing message.

#include <cstdint>

#include "core/matrix.h"
#include "core/qlarray.h"
#include "core/vector.h"

class CBitFont;
class CModelInstance;
struct textureStruct;

// 1 left (top), 2 right (bottom), 3 centre.
enum EHAlignment : int32_t { eHAlign_Left = 1, eHAlign_Right = 2, eHAlign_Centre = 3 };
enum EVAlignment : int32_t { eVAlign_Top = 1, eVAlign_Bottom = 2, eVAlign_Centre = 3 };

class CHudElement {
public:
  enum EState : int32_t { eInactive = 0, eActivating = 1, eActive = 2, eDeactivating = 3 };

  CHudElement();
  CHudElement(const CHudElement&) = delete;
  CHudElement& operator=(const CHudElement&) = delete;

  virtual ~CHudElement();
  virtual void reset();
  virtual void activate(float t);
  virtual void deactivate(float t);
  virtual void enter(EState state, float t = 0.0f) {}
  virtual void leave(EState state, float t = 0.0f) {}
  virtual void process(float dt);
  virtual void processInput(float dt);
  virtual void render();
  virtual void renderDebug(int& x, int& y);

  bool isActive() const { return state != eInactive; }
  void addChild(CHudElement* child);

  float getBank() const { return bank; }
  float getScale() const { return scale; }
  float getOpacity() const { return opacity; }
  uint32_t getColor() const { return color; }

  CXForm getTransform() const;
  CXForm getLocalToScreenTransform() const;
  CVector getScreenPosition() const;
  float getScreenScale() const;
  float getScreenBank() const;
  float getScreenOpacity() const;

  // Channel starts: each moves from its current value towards `target` over
  // `t` seconds (0 snaps).
  void setPosition(const CVector& target, float t = 0.0f);
  void setBank(float target, float t = 0.0f);
  void setScale(float target, float t = 0.0f);
  void setOpacity(float target, float t = 0.0f);
  void setColor(uint32_t target, float t = 0.0f);

  bool enabled = true;
  bool spareFlag = false;
  EState state = eActive;
  float stateTimeLeft = 0.0f, stateDuration = 0.0f;

  CVector position;
  float positionStart[3] = {}, positionTarget[3] = {};
  float positionTimeLeft = 0.0f, positionDuration = 0.0f;

  float bank = 0.0f, bankStart = 0.0f, bankTarget = 0.0f, bankTimeLeft = 0.0f, bankDuration = 0.0f;
  float scale = 1.0f, scaleStart = 1.0f, scaleTarget = 1.0f, scaleTimeLeft = 0.0f, scaleDuration = 0.0f;
  float opacity = 1.0f, opacityStart = 1.0f, opacityTarget = 1.0f, opacityTimeLeft = 0.0f,
        opacityDuration = 0.0f;
  uint32_t color = 0xFFFFFFFF, colorStart = 0xFFFFFFFF, colorTarget = 0xFFFFFFFF;
  float colorTimeLeft = 0.0f, colorDuration = 0.0f;

  CHudElement* parent = nullptr;
  Array<CHudElement*> children;

protected:
  void updateChannels();
  void runOutTimes(float dt);
};

// Each byte of a and b moved `f` of the way (0..1) from a to b, truncated.
uint32_t lerpColorBytes(uint32_t a, uint32_t b, float f);

class CHudText : public CHudElement {
public:
  static constexpr int kTextSize = 256;
  void reset() override;
  void render() override;
  virtual void setText(const char* text, CBitFont* font, EHAlignment h, EVAlignment v);

  char text[kTextSize] = "";
  CBitFont* font = nullptr;   // the HUD font once reset
  int32_t hAlign = 1, vAlign = 3;
  uint32_t shadowColor = 0;
  float textWidth = 0.0f;
};

struct SHudImageRecord {
  textureStruct* texture = nullptr;
  float u0 = 0, u1 = 1, v0 = 0, v1 = 1;
  float width = 0, height = 0;
};

class CHudImage : public CHudElement {
public:
  void reset() override;
  void process(float dt) override;
  void render() override;
  // The weight of the previous image in the cross-fade (0..1).
  float previousWeight() const;

  int32_t hAlign = 3, vAlign = 3;
  SHudImageRecord* previousImage = nullptr;
  SHudImageRecord* currentImage = nullptr;
  float fadeTimeLeft = 0.0f, fadeDuration = 0.0f;
};

class CHudModel : public CHudElement {
public:
  static constexpr float kNearPlane = 1.0f;
  static constexpr float kFarPlane = 2550.0f;

  CHudModel();
  void reset() override;
  void process(float dt) override;
  void render() override;
  virtual void setupLight(const CVector& direction, float r, float g, float b, int index);
  void activate(float t, float unused, float displayTime);
  using CHudElement::activate;

  // The unit-size scale of a model whose bounding box reaches X, Y, Z (the
  // larger absolute extent on each axis) under the vertical zoom factor zy.
  static float unitScale(float x, float y, float z, float zy);

  float fadeOutTime = 0.0f, displayTimeLeft = 0.0f;
  CModelInstance* model = nullptr;
  CVector modelPosition{0, 0, 0};
  CEulerAngles orientation{0, 0, 0};
  float spin[3] = {};   // pitch, heading, bank added each frame
  float modelScale = 1.0f;
  CVector lightDirection[3];
  float lightColor[3][3];
  float ambient[3] = {1, 1, 1};
  float x1 = 0.0f, x2 = 1.0f, y1 = 0.0f, y2 = 1.0f;   // window fractions
};

class CHudMessage : public CHudElement {
public:
  CHudMessage(CHudElement& first, CHudElement& second) : child0(first), child1(second) {}
  void reset() override;
  void enter(EState state, float t = 0.0f) override;
  void process(float dt) override;

  CHudElement& child0;
  CHudElement& child1;
  int32_t spare = 0;
  float fadeOutTime = 0.0f, displayTimeLeft = 0.0f;
  bool pulseOn = false;
  int32_t pulsePhase = 0;
  float pulseTimer = 0.0f, pulsePeriod0 = 0.0f, pulsePeriod1 = 0.0f;
  float pulseScale0 = 1.0f, pulseScale1 = 1.0f;
};
