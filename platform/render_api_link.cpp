/*
 * Keeps the table of render-API functions the back end calls, starting from defaults that hold
 * their values in this file's own variables. installMini3DLink fills each member from the given
 * table or, where that member is null, from the default, and resetMini3DLink restores both the
 * defaults and their start-up values.
 */
#include "platform/render_api_link.h"

#include "platform/render_state_ops.h"

// not yet built: render API (CMini3D); these defaults stand for its state.
namespace {

uint32_t gDefaultARGB = 0xFFFFFFFFu;
int gDefaultWideScreenFlag = 0;

uint32_t defaultConstantColorARGB() { return gDefaultARGB; }
int defaultUseLighting() { return 1; }
int defaultWideScreenFlag() { return gDefaultWideScreenFlag; }
void defaultSetWideScreenFlag(int flag) { gDefaultWideScreenFlag = flag; }
// Remembers the colour, then forwards it as floats in alpha, red, green, blue order, each byte
// over 255: 0x80FF0000 gives about 0.502, 1, 0, 0.
void defaultSetARGB(uint32_t argb) {
  gDefaultARGB = argb;
  APIDLLsetConstantColor(float(argb >> 24) / 255.0f, float((argb >> 16) & 0xFF) / 255.0f,
                         float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f);
}
void defaultInvalidateTextureStage(int) {}

constexpr SMini3DLink kDefaults = {defaultConstantColorARGB, defaultUseLighting, defaultWideScreenFlag,
                                   defaultSetWideScreenFlag,
                                   defaultSetARGB, defaultInvalidateTextureStage};

}  // namespace

SMini3DLink gMini3DLink = kDefaults;

void installMini3DLink(const SMini3DLink& link) {
  gMini3DLink.constantColorARGB = link.constantColorARGB ? link.constantColorARGB : kDefaults.constantColorARGB;
  gMini3DLink.useLighting = link.useLighting ? link.useLighting : kDefaults.useLighting;
  gMini3DLink.wideScreenFlag = link.wideScreenFlag ? link.wideScreenFlag : kDefaults.wideScreenFlag;
  gMini3DLink.setWideScreenFlag = link.setWideScreenFlag ? link.setWideScreenFlag : kDefaults.setWideScreenFlag;
  gMini3DLink.setARGB = link.setARGB ? link.setARGB : kDefaults.setARGB;
  gMini3DLink.invalidateTextureStage =
      link.invalidateTextureStage ? link.invalidateTextureStage : kDefaults.invalidateTextureStage;
}

// The stored colour and flag go back too, so a later default read sees 0xFFFFFFFF and 0 again.
void resetMini3DLink() {
  gMini3DLink = kDefaults;
  gDefaultARGB = 0xFFFFFFFFu;
  gDefaultWideScreenFlag = 0;
}
