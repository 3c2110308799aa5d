#pragma once
// The level's sky box: up to 50 layers (domes, billboards, clouds, star
// fields, models) around the camera, grouped so that each room shows its own
// sky, turned as a whole by script-set angles and flashed by lightning. The
// world file's sky block is read here; the layer kinds are built from the
// small parts of skybase.h.
//
// draw(group) draws the layers of one group behind everything, with the
// sky's own near (0.25 ft) and far (2,550 ft) distances and the view turned
// by the current angles; it gives the render API's blends, constant colour,
// distances and view orientation back as it found them. Switching to another
// group than the one drawn last restarts every layer's animation.

#include <cstdint>
#include <memory>

#include "core/ql_string.h"
#include "core/vector.h"
#include "world/skybase.h"

class CInStream;
class CStrList;

class CSkyBox {
public:
  static constexpr int kMaxLayers = 50;

  std::unique_ptr<SkyBoxLayerInfo> layers[kMaxLayers];
  CEulerAngles targetAngles{0.0f, 0.0f, 0.0f};
  CEulerAngles currentAngles{0.0f, 0.0f, 0.0f};
  float lightningTimer = 0.0f;
  float lightningAttack = 0.0f, lightningSustain = 0.0f, lightningDecay = 0.0f;
  float lightningIntensity = 0.0f;   // 0..1, written by every draw; light actors read it
  int32_t layerGroups[kMaxLayers] = {};

  bool LoadBinary(CInStream& stream, String& error, CStrList& warnings);
  void reset();
  void freeMemory() { reset(); }
  bool cache(String& error, CStrList& warnings);
  bool reinit(String& error, CStrList& warnings);
  void process(float dt);
  void setAngles(float pitch, float bank, float heading, bool slam);   // radians
  void draw(int group);
  bool isEmpty() const;
  bool SetLayerType(int index, int kind);

  // Script natives; a failure gives the script exception's text.
  bool showLayer(int layer, bool show, String& exception);
  void setLightning(float attack, float sustain, float decay);   // seconds
  // Exports class "CSkyBox", its two natives and the global "@CSkyBox gSkyBox".
  static void initClass();
  // The flash envelope (0..1) at the current timer; 0 when none runs.
  float lightningEnvelope() const;
};

extern CSkyBox* gSkyBox;
extern bool gRenderSkyBox;
