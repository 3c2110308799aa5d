// The colour-curve managers' script classes: the same 21 natives for both,
// each called with the object first in its frame (after the result slot of
// the natives that return a value).

#include <cstdio>
#include <string>

#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "world/colorcurves.h"

namespace {

using VM = VelmorVirtualMachine;

// Traits of the standard colour-curve manager: its class and global declarations, a setCCFill
// declaration whose default end index is 255, and the one object its natives act on.
struct SLdr {
  using Manager = CColorCurvesManager;
  static constexpr const char* kClass = "CColorCurvesManager";
  static constexpr const char* kGlobal = "CColorCurvesManager colorCurvesManager";
  static constexpr const char* kFill =
      "void setCCFill(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out, int val, int "
      "startIndex = 0, int endIndex = 255)";
  static Manager* object() { return &theColorCurvesManager; }
};

// Same traits for the HDR manager, whose setCCFill default end index is 1023.
struct SHdr {
  using Manager = CColorCurvesHDRManager;
  static constexpr const char* kClass = "CColorCurvesHDRManager";
  static constexpr const char* kGlobal = "CColorCurvesHDRManager colorCurvesHDRManager";
  static constexpr const char* kFill =
      "void setCCFill(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out, int val, int "
      "startIndex = 0, int endIndex = 1023)";
  static Manager* object() { return &theColorCurvesHDRManager; }
};

template <class S>
struct Natives {
  using M = typename S::Manager;

  // Each instantiation has its own word: the script address initClass gets for its manager. It is
  // zero until then, so self refuses every call before initClass.
  static uint32_t& globalWord() {
    static uint32_t address = 0;
    return address;
  }
  // The manager named by the frame word: only the one object is accepted.
  static M* self(const uint8_t* f, int offset, const char* operation) {
    M* m = nullptr;
    if (f) {
      // Natives that return a value pass offset 4 because their result slot is at 0; void natives
      // pass 0.
      const uint32_t word = frameWord(f, offset);
      if (word && word == globalWord()) m = S::object();
    }
    if (!m) {
      const std::string message = std::string(S::kClass) + "::" + operation + " - called on NULL object";
      // A null frame, a zero word or any other object raises a native exception with code -10;
      // null is returned, so the calling native does nothing.
      VM::nativeFunctionException(message.c_str(), -10);
    }
    return m;
  }
  // Arguments are 4-byte slots counted from first, so arg(f, 2, 4) reads offset 12; natives with a
  // result slot start their arguments at 8.
  static int arg(const uint8_t* f, int index, int first) { return frameInt(f, first + 4 * index); }
  static float argf(const uint8_t* f, int index, int first) { return frameFloat(f, first + 4 * index); }

  static void use(uint8_t* f) {
    if (M* m = self(f, 0, "use")) m->use(arg(f, 0, 4));
  }
  static void inUse(uint8_t* f) {
    // The result is written into the slot at offset 0, ahead of the object word.
    if (M* m = self(f, 4, "inUse")) setFrameInt(f, 0, m->colorCurveInUse);
  }
  static void invalidateTexture(uint8_t* f) {
    if (M* m = self(f, 0, "velmor_invalidateTexture")) m->textureValid = 0;
  }
  static void count(uint8_t* f) {
    if (M* m = self(f, 4, "getNumberOfColorCurvesAllocated")) setFrameInt(f, 0, int32_t(m->colorCurveCount));
  }
  static void size(uint8_t* f) {
    // The size doesn't depend on the object, but the object is still checked, so a bad one raises
    // the same exception.
    if (self(f, 4, "getColorCurveSize")) setFrameInt(f, 0, M::getColorCurveSize());
  }
  static void setValue(uint8_t* f) {
    if (M* m = self(f, 0, "velmor_setCCValue"))
      m->setCCValue(arg(f, 0, 4), arg(f, 1, 4), arg(f, 2, 4), arg(f, 3, 4), arg(f, 4, 4));
  }
  static void getValue(uint8_t* f) {
    if (M* m = self(f, 4, "velmor_getCCValue"))
      setFrameInt(f, 0, m->getCCValue(arg(f, 0, 8), arg(f, 1, 8), arg(f, 2, 8), arg(f, 3, 8)));
  }
  static void identity(uint8_t* f) {
    if (M* m = self(f, 0, "setCCIdentity")) m->setCCIdentity(arg(f, 0, 4));
  }
  static void tableIdentity(uint8_t* f) {
    if (M* m = self(f, 0, "setCCTableIdentity")) m->setCCTableIdentity(arg(f, 0, 4), arg(f, 1, 4), arg(f, 2, 4));
  }
  static void fill(uint8_t* f) {
    if (M* m = self(f, 0, "setCCFill"))
      m->setCCFill(arg(f, 0, 4), arg(f, 1, 4), arg(f, 2, 4), arg(f, 3, 4), arg(f, 4, 4), arg(f, 5, 4));
  }
  // type bit 0: float positions; bit 1: float values.
  template <int kType>
  static void spline(uint8_t* f, const char* operation) {
    M* m = self(f, 0, operation);
    if (!m) return;
    double positions[11], values[11];
    for (int k = 0; k < 11; ++k) {
      // Arguments 0 to 2 are the curve and its two channels, and pair k sits at arguments 3+2k and
      // 4+2k. Pair 0 is read at offsets 16 and 20, pair 10 at offsets 96 and 100. Bit 0 of kType
      // reads positions as floats, bit 1 reads values as floats, and both are widened to double.
      positions[k] = (kType & 1) ? double(argf(f, 3 + 2 * k, 4)) : double(arg(f, 3 + 2 * k, 4));
      values[k] = (kType & 2) ? double(argf(f, 4 + 2 * k, 4)) : double(arg(f, 4 + 2 * k, 4));
    }
    m->setCCSplineTyped(arg(f, 0, 4), arg(f, 1, 4), arg(f, 2, 4), kType, positions, values);
  }
  // Each wrapper's kType matches its name: spline<2> has int positions and float values, spline<1>
  // has float positions and int values.
  static void splineIntFloat(uint8_t* f) { spline<2>(f, "setCCSplineIntFloat"); }
  static void splineIntInt(uint8_t* f) { spline<0>(f, "setCCSplineIntInt"); }
  static void splineFloatInt(uint8_t* f) { spline<1>(f, "setCCSplineFloatInt"); }
  static void splineFloatFloat(uint8_t* f) { spline<3>(f, "setCCSplineFloatFloat"); }
  static void hsvbc(uint8_t* f) {
    if (M* m = self(f, 0, "setCCHSVBC"))
      m->setCCHSVBC(arg(f, 0, 4), argf(f, 1, 4), argf(f, 2, 4), argf(f, 3, 4), argf(f, 4, 4), argf(f, 5, 4));
  }
  static void copyTable(uint8_t* f) {
    if (M* m = self(f, 0, "copyCCTable"))
      m->copyCCTable(arg(f, 0, 4), arg(f, 1, 4), arg(f, 2, 4), arg(f, 3, 4), arg(f, 4, 4), arg(f, 5, 4));
  }
  static void copy(uint8_t* f) {
    if (M* m = self(f, 0, "copyCC")) m->copyCC(arg(f, 0, 4), arg(f, 1, 4));
  }
  static void brightnessContrast(uint8_t* f) {
    if (M* m = self(f, 0, "applyBrightnessContrast"))
      m->applyBrightnessContrast(arg(f, 0, 4), arg(f, 1, 4), argf(f, 2, 4), argf(f, 3, 4));
  }
  static void majorDiagonal(uint8_t* f) {
    if (M* m = self(f, 0, "applyMajorDiagonal")) m->applyMajorDiagonal(arg(f, 0, 4), arg(f, 1, 4), arg(f, 2, 4));
  }
  static void lerp(uint8_t* f) {
    if (M* m = self(f, 0, "setCCLerp")) m->setCCLerp(arg(f, 0, 4), arg(f, 1, 4), arg(f, 2, 4), argf(f, 3, 4));
  }
  static void blend(uint8_t* f) {
    M* m = self(f, 0, "velmor_setCCBlend");
    if (!m) return;
    int curves[10];
    float weights[10];
    for (int k = 0; k < 10; ++k) {
      // After ccDest, pair k of table and weight sits at arguments 1+2k and 2+2k, so the ten pairs
      // span offsets 8 to 84.
      curves[k] = arg(f, 1 + 2 * k, 4);
      weights[k] = argf(f, 2 + 2 * k, 4);
    }
    m->velmor_setCCBlend(arg(f, 0, 4), curves, weights);
  }

  static std::string pairs(const char* first, const char* second, bool firstFloat, bool secondFloat, int count) {
    std::string s;
    // The eleven suffix characters bound count at 11; the eleventh pair is suffixed 'a'.
    static const char* kSuffix = "0123456789a";
    for (int k = 0; k < count; ++k) {
      char b[96];
      // Each pair adds text such as ', int table0 = -1, float value0 = -1', which fits the 96-byte
      // buffer for these names.
      std::snprintf(b, sizeof b, ", %s %s%c = -1, %s %s%c = -1", firstFloat ? "float" : "int", first, kSuffix[k],
                    secondFloat ? "float" : "int", second, kSuffix[k]);
      s += b;
    }
    return s;
  }

  static void initClass() {
    const char* c = S::kClass;
    VM::exportClass(c, nullptr, 0);
    // Maps the manager object into script memory over sizeof(M) bytes. The word returned is both
    // the exported global's value and what self compares each call against, so this must run
    // before any native is called.
    globalWord() = VM::mapNativeWindow(S::object(), int(sizeof(M)));
    VM::exportGlobalVariable(S::kGlobal, globalWord());
    // The shared start of the four spline declarations, matching the arguments 0 to 2 that spline
    // reads.
    const std::string channels = "int ccDest, EColorCurvesColorChannel in, EColorCurvesColorChannel out";
    VM::exportNativeFunction(c, "void use(int ccIndex)", use);
    VM::exportNativeFunction(c, "int inUse()", inUse);
    VM::exportNativeFunction(c, "void invalidateTexture()", invalidateTexture);
    VM::exportNativeFunction(c, "int getNumberOfColorCurvesAllocated()", count);
    VM::exportNativeFunction(c, "int getColorCurveSize()", size);
    VM::exportNativeFunction(c,
                             "void setCCValue(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel "
                             "out,int index,int value)",
                             setValue);
    VM::exportNativeFunction(
        c, "int getCCValue(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out,int index)",
        getValue);
    VM::exportNativeFunction(c, "void setCCIdentity(int ccIndex)", identity);
    VM::exportNativeFunction(
        c, "void setCCTableIdentity(int ccIndex, EColorCurvesColorChannel in, EColorCurvesColorChannel out)",
        tableIdentity);
    VM::exportNativeFunction(c, S::kFill, fill);
    // The four spline declarations differ only in which half of each pair is float, matching the
    // kType each wrapper passes.
    VM::exportNativeFunction(
        c, ("void setCCSplineIntFloat(" + channels + pairs("table", "value", false, true, 11) + ")").c_str(),
        splineIntFloat);
    VM::exportNativeFunction(
        c, ("void setCCSplineIntInt(" + channels + pairs("table", "value", false, false, 11) + ")").c_str(),
        splineIntInt);
    VM::exportNativeFunction(
        c, ("void setCCSplineFloatInt(" + channels + pairs("table", "value", true, false, 11) + ")").c_str(),
        splineFloatInt);
    VM::exportNativeFunction(
        c, ("void setCCSplineFloatFloat(" + channels + pairs("table", "value", true, true, 11) + ")").c_str(),
        splineFloatFloat);
    VM::exportNativeFunction(c, "void setCCHSVBC(int ccIndex, float h, float s, float v, float b, float c)", hsvbc);
    VM::exportNativeFunction(c,
                             "void copyCCTable(int ccDest, EColorCurvesColorChannel inDest, EColorCurvesColorChannel "
                             "outDest, int ccSrc, EColorCurvesColorChannel inSrc, EColorCurvesColorChannel outSrc)",
                             copyTable);
    VM::exportNativeFunction(c, "void copyCC(int ccDest, int ccSrc)", copy);
    VM::exportNativeFunction(c, "void applyBrightnessContrast(int ccDest, int ccSrc, float brightness, float contrast)",
                             brightnessContrast);
    VM::exportNativeFunction(c, "void applyMajorDiagonal(int ccDest, int ccSrcDiag, int ccSrc)", majorDiagonal);
    VM::exportNativeFunction(c, "void setCCLerp(int ccDest, int ccSrc0, int ccSrc1, float blend)", lerp);
    std::string blendDeclaration = "void setCCBlend(int ccDest";
    // Produces ',int table0=-1,float weight0=-1' through index 9: the ten pairs blend reads.
    for (int k = 0; k < 10; ++k)
      blendDeclaration += ",int table" + std::to_string(k) + "=-1,float weight" + std::to_string(k) + "=-1";
    VM::exportNativeFunction(c, (blendDeclaration + ")").c_str(), blend);
  }
};

}  // namespace

void ColorCurvesGlobals::initClass() {
  // Exports the channel enum that the manager declarations use for their in and out parameters.
  VM::exportEnum("EColorCurvesColorChannel");
  VM::exportEnumValue("EColorCurvesColorChannel", "eCCRed", eCCRed);
  VM::exportEnumValue("EColorCurvesColorChannel", "eCCGreen", eCCGreen);
  VM::exportEnumValue("EColorCurvesColorChannel", "eCCBlue", eCCBlue);
  VM::exportEnumValue("EColorCurvesColorChannel", "eCCAlpha", eCCAlpha);
}

// Both managers share the Natives code; only their traits differ.
void CColorCurvesManager::initClass() { Natives<SLdr>::initClass(); }
void CColorCurvesHDRManager::initClass() { Natives<SHdr>::initClass(); }
