#pragma once
// Colour curves: colour look-up matrices that map each input channel of a
// pixel, through a table, to a contribution to each output channel. One
// template serves both precisions: CColorCurvesManager (256 entries of 8
// bits, package chunk "_ccf") and CColorCurvesHDRManager (1024 entries of 16
// bits, chunk "_cch").
//
// A curve is 16 tables addressed (input channel, output channel, entry): the
// element at input x 4N + output x N + entry. Channels are red 0, green 1,
// blue 2, alpha 3 and are taken modulo 4 wherever a script passes one.
// textureValid is cleared whenever the curve in use changes, so that its
// consumer knows to rebuild; nothing here sets it again.

#include <cstdint>

class CInStream;

enum EColorCurvesColorChannel : int32_t { eCCRed = 0, eCCGreen = 1, eCCBlue = 2, eCCAlpha = 3 };

template <int N, class T>
class TColorCurvesManager {
public:
  static constexpr int kEntries = N;
  static constexpr int kMaxValue = N - 1;
  struct SCurve {
    T table[4][4][N];   // [input][output][entry]
  };
  static constexpr int kCurveBytes = int(sizeof(SCurve));
  struct SColorCurveCacheEntry {
    char name[64];      // NUL-terminated; longer chunk names are cut
    SCurve curve;
  };

  int32_t textureValid = 0;
  uint32_t colorCurveCount = 0;
  SCurve* colorCurves = nullptr;
  int32_t colorCurveInUse = 0;
  static SColorCurveCacheEntry aColorCurveCache[1];
  static int32_t CacheCount;

  ~TColorCurvesManager() { kill(); }
  void init(unsigned count);
  void kill();
  void use(int index);
  static int getColorCurveSize() { return kCurveBytes; }
  bool valid(int index) const { return index >= 0 && uint32_t(index) < colorCurveCount; }

  void setCCIdentity(int cc);
  void setCCTableIdentity(int cc, int in, int out);
  void setCCFill(int cc, int in, int out, int value, int start, int end);
  void setCCValue(int cc, int in, int out, int index, int value);   // textureValid untouched
  int getCCValue(int cc, int in, int out, int index) const;         // -1 for an invalid curve
  void copyCCTable(int dest, int inDest, int outDest, int src, int inSrc, int outSrc);
  void copyCC(int dest, int src);
  void setCCLerp(int dest, int src0, int src1, float blend);
  // count pairs of (curve index, weight); an invalid index changes nothing.
  void setCCBlend(int dest, int count, const int* curves, const float* weights);
  // Ten pairs; those after the last with a weight of 0 or more are dropped.
  void velmor_setCCBlend(int dest, const int* curves, const float* weights);
  void setCCHSVBC(int cc, float h, float s, float v, float b, float c);
  void applyBrightnessContrast(int dest, int src, float brightness, float contrast);
  void applyMajorDiagonal(int dest, int srcDiag, int src);
  // type bit 0: float positions, bit 1: float values (scaled by 255). The
  // pairs hold what the script passed (ints and floats both fit a double).
  void setCCSpline(int cc, int in, int out, int type, int count, const double* positions, const double* values);
  // Eleven pairs; used up to the last one, from the second on, with a value
  // of 0 or more.
  void setCCSplineTyped(int cc, int in, int out, int type, const double* positions, const double* values);

  // A package chunk: the curve cached under the chunk's name (one at most).
  void cacheChunk(const char* chunkName, CInStream& stream);

protected:
  void touched(int cc) {
    if (cc == colorCurveInUse) textureValid = 0;
  }
  T* table(int cc, int in, int out) { return colorCurves[cc].table[in & 3][out & 3]; }
};

class CColorCurvesManager : public TColorCurvesManager<256, uint8_t> {
public:
  static void initClass();
  static void packageHandler__ccf(int32_t tag, const char* chunkName, CInStream& stream);
};

class CColorCurvesHDRManager : public TColorCurvesManager<1024, uint16_t> {
public:
  static void initClass();
  static void packageHandler__cch(int32_t tag, const char* chunkName, CInStream& stream);
};

struct ColorCurvesGlobals {
  static void initClass();   // the enum "EColorCurvesColorChannel"
};
struct ColorCurvesHDRGlobals {
  static void initClass() {}  // nothing of its own: the natives use the enum above
};

extern CColorCurvesManager theColorCurvesManager;
extern CColorCurvesManager* gColorCurvesManager;
extern CColorCurvesHDRManager theColorCurvesHDRManager;
extern CColorCurvesHDRManager* gColorCurvesHDRManager;
