#pragma once
// CSign: a flat 10 x 1 ft panel on which a message scrolls sideways like a
// running-text display. Each character is a quad cut from the game's matrix
// font, the message repeats end to end, and characters are clipped to the
// panel's edges. Scripts read and replace the message.

#include <cstdint>

#include "framework/actor.h"

class CBitFont;
struct SD3DLVertex;

class CSign : public CActor {
public:
  static CEntityClassType registryEntry;   // "CSign", version 2, parent CActor
  static int fileVersion;
  static constexpr int kMessageBytes = 256;
  static constexpr int kMaxIndices = 1536;             // 256 character quads, shared by all signs
  static constexpr float kScrollDeadZone = 0.001f;     // ft/s: slower stands still

  // What the node carries to the drawing: the sign and its message as it was
  // when the node was added.
  struct SRenderData {
    const CSign* sign;
    char message[kMessageBytes];
    float scrollOffset;
    float messageWidth;
    int32_t messageLength;
  };

  CSign() {}
  ~CSign() override = default;

  const CEntityClassType* getClassType() const override { return &registryEntry; }
  void createNetworkEntity(ENetCreateMode mode, CEntity* source) override { CActor::createNetworkEntity(mode, source); }
  bool setup(String& error, CStrList& warnings) override;
  void process(float dt) override;
  bool addToDisplayList(CDisplayList& list) override;

  const char* getMessage() const { return message; }
  // Null gives the empty message; longer texts keep their first 255 characters.
  void setMessage(const char* text);
  void computeMessageWidth();

  // Lays out one character at the pen (x, feet) and advances it. A quad that
  // would overflow the index list or the vertex buffer is not added.
  void addCharacter(char c, SD3DLVertex* vertices, int& vertexCount, uint16_t* indices, int& triangleCount,
                    float& penX) const;
  void renderData(const SRenderData& data) const;
  uint32_t textColour() const;

  // The font metrics every sign's set-up takes from `font` (the game's matrix font).
  static void takeFontMetrics(const CBitFont* font);
  static const CBitFont* font();
  static float charWidth;    // the widest glyph, scaled
  static float charHeight;   // the tallest glyph, scaled
  static float spaceWidth;   // pixels
  static float charScale;    // feet per font pixel: panel height / tallest glyph

  static CEntity* CreateFunc();
  static void initClass(CEntityClassTypeRegistry* registry);
  static void initProperties();

  char message[kMessageBytes] = "";   // "message"
  float scrollX = -3.0f;              // "scrollX", ft/s
  int32_t red = 255;                  // "red"
  int32_t green = 0;                  // "green"
  int32_t blue = 0;                   // "blue"
  float panelWidth = 0.0f;            // set by CreateFunc: 10 ft
  float panelHeight = 0.0f;           // 1 ft
  float scrollOffset = 0.0f;          // feet
  float messageWidth = 0.0f;          // feet
  int32_t messageLength = 0;
};
