#pragma once
// Texture-coordinate animation: C2DTransform turns six waveforms (rotation,
// two scales, two translations, the frame of a texture atlas) into a 2 x 4
// texture matrix; SWaveformControl is the waveform as scripts see it.
//
// Binary record of a transform (little-endian): version 1, flags, the six
// waveform records in slot order, framesAcross, framesDown, keyCount, then
// keyCount keys (32-bit frame, float time). At most 16 keys.

#include <cstdint>

#include "core/stream.h"
#include "render/waveform_control.h"

enum E2DTransformControllerSlot : int32_t {
  e2DTransformController_Animation = 0,  // atlas frame, 0..1 of the frame count
  e2DTransformController_Rotation = 1,   // degrees
  e2DTransformController_UScale = 2,
  e2DTransformController_VScale = 3,
  e2DTransformController_UTrans = 4,
  e2DTransformController_VTrans = 5,
};

// The script's view of a waveform: the same five fields at the same offsets.
struct SWaveformControl {
  EWaveType type;
  float bias, amplitude, frequency, phaseShift;
  SWaveformControl& operator=(const CWaveformControl& w);
  static void initClass();  // the script class "SWaveformControl"
};
static_assert(sizeof(SWaveformControl) == sizeof(CWaveformControl));

// Copies the five fields of a script waveform.
void assignWaveform(CWaveformControl& to, const SWaveformControl& from);

struct WaveformControlGlobals {
  static void initClass();  // the enums "EWaveType" and "E2DTransformControllerSlot"
};

class C2DTransform {
public:
  enum : uint32_t {
    kRotation = 0x1, kTranslation = 0x2, kAnimationFrames = 0x4, kScale = 0x8, kChangesWithTime = 0x10,
  };
  static constexpr int kMaxKeys = 16;
  struct SKey {
    int32_t frame;  // atlas cell
    float time;     // seconds from the start of the sequence; shown until then
  };

  uint32_t flags;
  CWaveformControl controllers[6];  // by E2DTransformControllerSlot
  int32_t framesAcross, framesDown;
  int32_t keyCount;                 // 0..kMaxKeys
  SKey keys[kMaxKeys];

  C2DTransform() { reset(); }
  void reset();                           // the rest state: the identity matrix
  void loadBinary(CInStream& in);         // fatal on a wrong version or more than 16 keys
  void computeTransform(float t, float* out) const;  // out: 2 rows of 4 floats
  void slam();                            // normalise after a controller changed; recompute flags
  bool hasRotation() const { return flags & kRotation; }
  bool hasTranslation() const { return flags & kTranslation; }
  bool hasAnimationFrames() const { return flags & kAnimationFrames; }
  bool hasScale() const { return flags & kScale; }
  int frameCount() const { return framesAcross * framesDown; }
  bool operator==(const C2DTransform& o) const;
};
