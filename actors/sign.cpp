/*
 * Registers CSign with the entity registry and the script VM, keeps each sign's message and its
 * width in feet, scrolls it and draws it. setup must take the font metrics before measuring,
 * because computeMessageWidth uses the shared charScale and spaceWidth. addToDisplayList hands a
 * copy of the message and scroll state to a display-list node, whose callback later passes that
 * copy to renderData. renderData lays out clipped glyph quads through addCharacter into the shared
 * temporary vertex buffer and signIndices, then draws them blended.
 */
#include "actors/sign.h"

#include <cmath>
#include <cstring>
#include <new>

#include "actors/actor_helpers.h"
#include "render/quadlist.h"
#include "framework/script_entity.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/mini3d.h"
#include "render/render_records.h"

#pragma GCC diagnostic ignored "-Winvalid-offsetof"   // member offsets of the property table

int CSign::fileVersion = 2;
CEntityClassType CSign::registryEntry("CSign", &CSign::CreateFunc, &CSign::fileVersion, 2, &CActor::registryEntry,
                                      int(sizeof(CSign)), nullptr);
float CSign::charWidth = 0.0f;
float CSign::charHeight = 0.0f;
float CSign::spaceWidth = 0.0f;
float CSign::charScale = 0.0f;

namespace {

static_assert(sizeof(CSign::SRenderData) % 8 == 0, "display-list records stay 8-byte aligned");

uint16_t signIndices[CSign::kMaxIndices];   // shared by all signs: drawing is main-thread only
constexpr int kMaxVertices = kTempVertexBufferBytes / int(sizeof(SD3DLVertex));

// As these proxies read the script frame, getMessage finds the sign at offset 4 and writes its
// result at 0, while setMessage finds the sign at 0 and its argument at 4. When frameThis yields
// null nothing happens.
void getMessage_proxy(uint8_t* f) {
  if (CSign* s = frameThis<CSign>(f, 4, "getMessage")) setFrameString(f, 0, s->getMessage());
}
void setMessage_proxy(uint8_t* f) {
  if (CSign* s = frameThis<CSign>(f, 0, "setMessage")) s->setMessage(frameString(f, 4));
}

void signDisplayListCallback(SDisplayListCallbackInfo* info) {
  // userData is the node's own copy of the record given to addNode, so drawing sees the message as
  // it was when the node was added, even if setMessage runs in between.
  const auto* data = static_cast<const CSign::SRenderData*>(info->node->userData);
  if (data && data->sign) data->sign->renderData(*data);
}

// The glyph of one byte of the message, or null when the font lacks it.
const SChar* glyphOf(const CBitFont* font, char c) {
  if (!font) return nullptr;
  const char text[5] = {c, 0, 0, 0, 0};   // a lead byte's lookup stays inside
  return font->getCharInfo(text);
}

}  // namespace

CEntity* CSign::CreateFunc() {
  CSign* sign = new (std::nothrow) CSign;
  if (sign) {
    sign->panelWidth = 10.0f;
    sign->panelHeight = 1.0f;
  }
  return sign;
}

void CSign::initClass(CEntityClassTypeRegistry* registry) {
  registry->registerEntityClassType(&registryEntry);
  registryEntry.inheritFromParent();
  initProperties();
  if (!VelmorVirtualMachine::isInitialized()) return;
  VelmorVirtualMachine::exportClass("CSign", "CActor", -1);
  VelmorVirtualMachine::exportNativeFunction("CSign", "string getMessage()", getMessage_proxy);
  VelmorVirtualMachine::exportNativeFunction("CSign", "void setMessage(string text)", setMessage_proxy);
}

void CSign::initProperties() {
  CEntityClassType& t = registryEntry;
  DECLARE_ACTOR_PROPERTY(t, CSign, message, eDataType_charArray, "Message");
  DECLARE_ACTOR_PROPERTY(t, CSign, scrollX, eDataType_float, "Scroll speed X");
  DECLARE_ACTOR_PROPERTY(t, CSign, red, eDataType_int, "Red");
  DECLARE_ACTOR_PROPERTY(t, CSign, green, eDataType_int, "Green");
  DECLARE_ACTOR_PROPERTY(t, CSign, blue, eDataType_int, "Blue");
}

const CBitFont* CSign::font() { return gMatrixFont; }

// The metrics are static and shared by every sign, and a null font leaves the last values in
// place. A tallest glyph of 16 pixels gives charScale 0.0625 ft per pixel. spaceWidth stays in
// pixels and is scaled at each use.
void CSign::takeFontMetrics(const CBitFont* f) {
  if (!f) return;
  charWidth = float(f->widestChar) * f->scale;
  charHeight = float(f->tallestChar) * f->scale;
  spaceWidth = float(f->getSpaceWidth());
  // Fixed panel height of 1 ft.
  charScale = f->tallestChar > 0 ? 1.0f / float(f->tallestChar) : 0.0f;
}

// Forces a terminator into the last byte, then sums each character's advance in feet. A space
// always takes spaceWidth, even if the font has a glyph for it; at charScale 0.0625 an 8-pixel
// glyph adds 0.5 ft.
void CSign::computeMessageWidth() {
  message[kMessageBytes - 1] = 0;
  messageLength = int32_t(std::strlen(message));
  float width = 0.0f;
  const CBitFont* f = font();
  for (int i = 0; i < messageLength; ++i) {
    const SChar* glyph = message[i] == ' ' ? nullptr : glyphOf(f, message[i]);
    // A character the font lacks takes a space's room.
    width += glyph ? float(glyph->width) * charScale : spaceWidth * charScale;
  }
  messageWidth = width;
}

void CSign::setMessage(const char* text) {
  // Clearing all 256 bytes keeps every byte past the terminator zero, and strncpy with 255 never
  // touches the last byte.
  std::memset(message, 0, sizeof message);
  if (text) std::strncpy(message, text, kMessageBytes - 1);
  computeMessageWidth();
}

bool CSign::setup(String& error, CStrList& warnings) {
  if (!CActorBase::setup(error, warnings)) return false;
  // The box matches the fixed panel that addCharacter clips to: 10 ft wide centred on x = 0, 1 ft
  // tall from y = 0, and 0.2 ft deep.
  setBoundingBox(CBoundingBox3D{{-5.0f, 0.0f, -0.1f}, {5.0f, 1.0f, 0.1f}});
  flags &= ~uint32_t(eFlag_Collision);
  flags |= eFlag_Enabled | eFlag_Processable;
  takeFontMetrics(font());
  computeMessageWidth();
  return true;
}

void CSign::process(float dt) {
  // Below the dead zone the text stands at offset 0. Otherwise the offset wraps within [0,
  // messageWidth]: with scrollX -3, dt 0.1 and offset 0.2 it reaches -0.1 and jumps to
  // messageWidth, and passing messageWidth it drops back to 0.
  if (std::fabs(scrollX) <= kScrollDeadZone) {
    scrollOffset = 0.0f;
    return;
  }
  scrollOffset += scrollX * dt;
  if (scrollOffset > messageWidth)
    scrollOffset = 0.0f;
  else if (scrollOffset < 0.0f)
    scrollOffset = messageWidth;
}

bool CSign::addToDisplayList(CDisplayList& list) {
  SRenderData data{};
  data.sign = this;
  std::memcpy(data.message, message, sizeof data.message);
  data.scrollOffset = scrollOffset;
  data.messageWidth = messageWidth;
  data.messageLength = messageLength;
  // instance places the node in the sign's own frame, and instanceRestore undoes that once the
  // node is added. The result says whether a node was added.
  instance(list);
  CDisplayListNode* node = list.addNode(localBox, signDisplayListCallback, 0x42, this, int(sizeof data), &data);
  list.instanceRestore();
  return node != nullptr;
}

uint32_t CSign::textColour() const {
  // Out-of-range channels spill into their neighbours, as the level data expects.
  return 0xFF000000u | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

// The pen advances for every character, even when its quad is culled or refused, so later
// characters keep their places. A quad partly past an edge is cut back, and its texture
// coordinates move by the same fraction: a glyph from x -5.5 to -4.5 loses its left half, and u0
// moves halfway toward u1.
void CSign::addCharacter(char c, SD3DLVertex* vertices, int& vertexCount, uint16_t* indices, int& triangleCount,
                         float& penX) const {
  const SChar* glyph = c == ' ' ? nullptr : glyphOf(font(), c);
  if (!glyph) {
    penX += spaceWidth * charScale;
    return;
  }
  const float advance = float(glyph->width) * charScale;
  float x0 = penX, x1 = penX + advance;
  float y0 = 0.0f, y1 = float(glyph->height) * charScale;
  penX += advance;
  const float left = -5.0f, right = 5.0f, bottom = 0.0f, top = 1.0f;   // the fixed panel
  if (x1 < left || x0 > right || y1 < bottom || y0 > top) return;
  if (triangleCount * 3 + 6 > kMaxIndices || vertexCount + 4 > kMaxVertices) return;
  float u0 = glyph->leftU, u1 = glyph->rightU, vBottom = glyph->bottomV, vTop = glyph->topV;
  if (x0 < left) {
    u0 += (u1 - u0) * (left - x0) / (x1 - x0);
    x0 = left;
  }
  if (x1 > right) {
    // This runs after any left cut, so the fraction is taken over the already shortened quad and
    // its shortened u range.
    u1 -= (u1 - u0) * (x1 - right) / (x1 - x0);
    x1 = right;
  }
  if (y0 < bottom) {
    vBottom += (vTop - vBottom) * (bottom - y0) / (y1 - y0);
    y0 = bottom;
  }
  if (y1 > top) {
    vTop -= (vTop - vBottom) * (y1 - top) / (y1 - y0);
    y1 = top;
  }
  const uint32_t colour = textColour();
  const SD3DLVertex quad[4] = {{x0, y0, 0.0f, 0, colour, 0, u0, vBottom},
                               {x0, y1, 0.0f, 0, colour, 0, u0, vTop},
                               {x1, y1, 0.0f, 0, colour, 0, u1, vTop},
                               {x1, y0, 0.0f, 0, colour, 0, u1, vBottom}};
  const int base = vertexCount;
  for (int i = 0; i < 4; ++i) vertices[vertexCount++] = quad[i];
  const uint16_t tri[6] = {0, 1, 2, 0, 2, 3};
  for (int i = 0; i < 6; ++i) indices[triangleCount * 3 + i] = uint16_t(base + tri[i]);
  triangleCount += 2;
}

void CSign::renderData(const SRenderData& data) const {
  CMini3D::setDefaultMaterialStates();
  auto* vertices = static_cast<SD3DLVertex*>(CMini3D::tempVertexBuffer);
  if (!vertices || data.messageLength <= 0) return;
  int vertexCount = 0, triangleCount = 0;
  // Three copies of the message are laid end to end, starting 2 x messageWidth left of
  // scrollOffset. The run therefore spans scrollOffset - 2W to scrollOffset + W in panel feet:
  // with W = 4 and offset 1 it covers -7 to 5.
  float pen = data.scrollOffset - 2.0f * data.messageWidth;
  const int length = data.messageLength < kMessageBytes ? data.messageLength : kMessageBytes - 1;
  for (int k = 0; k < 3 * length; ++k)
    addCharacter(data.message[k % length], vertices, vertexCount, signIndices, triangleCount, pen);
  if (triangleCount == 0) return;
  const CBitFont* f = font();
  if (f) f->selectTexture(0, eTextureStage0);
  // The alpha reference and blend flag are restored by hand after the block. Poly type and
  // destination blend are restored by the guards when the block ends.
  const int32_t savedAlphaRef = CMini3D::alphaRef, savedBlend = CMini3D::blendFlag;
  {
    CSavePolyType polyGuard;
    CSaveDestBlend blendGuard;
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    setPolyType(0xC0);
    if (CMini3D::setClipping(localBox.min, localBox.max))
      CMini3D::polyList(vertices, vertexCount, signIndices, triangleCount);
  }
  CMini3D::setAlphaRef(savedAlphaRef);
  CMini3D::blendFlag = savedBlend;
}
