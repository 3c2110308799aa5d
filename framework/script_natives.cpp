// The built-in script native library.
#include "framework/script_natives.h"

#include <cmath>

#include "core/mathutil.h"
#include "core/quaternion.h"
#include "core/random.h"
#include "core/string_utils.h"
#include "framework/script_frame.h"
#include "framework/script_program.h"
#include "framework/script_thread.h"
#include "framework/dialog_database.h"
#include "core/platform_startup.h"
#include "platform/render_device.h"

using VM = VelmorVirtualMachine;

namespace {

// Gravity passed to calcLaunchVelocity by the flight-time native.
constexpr float kGravity = 32.0f;

// Scales the random number by 1/2^31: 2^30 gives 0.5.
float seedUnit() { return float(nextRandomNumber()) * (1.0f / 2147483648.0f); }

// Writes 0 to the float that VM::gTimeSlice points at.
void idle_proxy(uint8_t*) { *VM::gTimeSlice = 0.0f; }
// Frame: the int result at 0, the function value at 4 and the bool at 8, the 12 bytes the
// declaration implies.
void beginThread_proxy(uint8_t* f) { setFrameInt(f, 0, VelmorGlobals::beginThread(frameInt(f, 4), frameBool(f, 8))); }
void killThreadByHandle_proxy(uint8_t* f) {
  int index = VM::findThreadByHandle(frameInt(f, 4));
  if (index >= 0) VM::killThread(index);
  setFrameBool(f, 0, index >= 0);
}
// Kills every active thread started at the address and returns how many were killed.
void killThreadByFunction_proxy(uint8_t* f) {
  int address = frameInt(f, 4), count = 0;
  for (int i = 0; i < VM::kMaxThreads; ++i)
    if (VM::thread(i).isActive() && VM::thread(i).startFunction == address) {
      VM::killThread(i);
      ++count;
    }
  setFrameInt(f, 0, count);
}
// Returns the smallest handle greater than `after` among active threads started at the address, or
// 0 if there is none. With handles 3, 7 and 9 and after = 3 it returns 7, so passing each result
// back in visits the threads in handle order.
void findThreadByFunction_proxy(uint8_t* f) {
  int address = frameInt(f, 4), after = frameInt(f, 8), best = 0;
  for (int i = 0; i < VM::kMaxThreads; ++i) {
    const VelmorThread& t = VM::thread(i);
    if (t.isActive() && t.startFunction == address && t.handle > after && (best == 0 || t.handle < best)) best = t.handle;
  }
  setFrameInt(f, 0, best);
}
void isThreadActive_proxy(uint8_t* f) { setFrameBool(f, 0, VM::findThreadByHandle(frameInt(f, 4)) >= 0); }
// Bound to all four debug-output declarations; they do nothing.
void nothing_proxy(uint8_t*) {}
void iRand_proxy(uint8_t* f) { setFrameInt(f, 0, iRand(frameInt(f, 4), frameInt(f, 8))); }
// lo + (hi - lo) * draw: lo 2, hi 6 and a draw of 0.25 give 3.
void fRand_proxy(uint8_t* f) {
  float lo = frameFloat(f, 4), hi = frameFloat(f, 8);
  setFrameFloat(f, 0, lo + (hi - lo) * seedUnit());
}
void fAbs_proxy(uint8_t* f) { setFrameFloat(f, 0, std::fabs(frameFloat(f, 4))); }
// Clamps up to lo first, then down to hi, so hi wins when lo > hi: lo 5, hi 1, value 3 gives 1.
void limit_proxy(uint8_t* f) {
  float lo = frameFloat(f, 4), value = frameFloat(f, 8), hi = frameFloat(f, 12);
  float r = value >= lo ? value : lo;
  setFrameFloat(f, 0, r >= hi ? hi : r);
}
void floor_proxy(uint8_t* f) { setFrameFloat(f, 0, std::floor(frameFloat(f, 4))); }
void ceil_proxy(uint8_t* f) { setFrameFloat(f, 0, std::ceil(frameFloat(f, 4))); }
// Negative inputs give 0 instead of calling sqrtfWii.
void sqrt_proxy(uint8_t* f) {
  float in = frameFloat(f, 4);
  setFrameFloat(f, 0, in >= 0.0f ? sqrtfWii(in) : 0.0f);
}
void wrapPi_proxy(uint8_t* f) { setFrameFloat(f, 0, wrapPi(frameFloat(f, 4))); }
void cos_proxy(uint8_t* f) { setFrameFloat(f, 0, std::cos(frameFloat(f, 4))); }
void sin_proxy(uint8_t* f) { setFrameFloat(f, 0, std::sin(frameFloat(f, 4))); }
void pow_proxy(uint8_t* f) { setFrameFloat(f, 0, std::pow(frameFloat(f, 4), frameFloat(f, 8))); }
// True when the odds exceed the seedUnit draw.
void randBool_proxy(uint8_t* f) { setFrameBool(f, 0, frameFloat(f, 4) > seedUnit()); }
void simplePatternMatch_proxy(uint8_t* f) { setFrameBool(f, 0, simplePatternMatch(frameString(f, 4), frameString(f, 8), false)); }
// Each vector takes 12 bytes, so p1 is at 4 and p2 at 16.
void distance_proxy(uint8_t* f) { setFrameFloat(f, 0, distance(frameVector(f, 4), frameVector(f, 16))); }
// The vector result fills bytes 0..11, so a starts at 12 and b at 24.
void crossProduct_proxy(uint8_t* f) {
  CVector a = frameVector(f, 12), b = frameVector(f, 24);
  setFrameVector(f, 0, CVector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x));
}
void dotProduct_proxy(uint8_t* f) {
  CVector a = frameVector(f, 4), b = frameVector(f, 16);
  setFrameFloat(f, 0, a.x * b.x + a.y * b.y + a.z * b.z);
}
void formatFloat_proxy(uint8_t* f) { setFrameString(f, 0, VelmorGlobals::formatFloat(frameFloat(f, 4), frameInt(f, 8))); }
// flightTime sits at 36, after vectors at 12 and 24. A negative time returns the zero vector.
void calcLaunchVelocityTime_proxy(uint8_t* f) {
  float t = frameFloat(f, 36);
  setFrameVector(f, 0, t < 0.0f ? CVector(0, 0, 0) : calcLaunchVelocity(frameVector(f, 12), frameVector(f, 24), t, kGravity));
}
void calcLaunchVelocityPitch_proxy(uint8_t* f) {
  float lo = frameFloat(f, 36), hi = frameFloat(f, 40);
  // The limits are in degrees. Any limit at or beyond ±90 or NaN returns the zero vector;
  // otherwise both are converted to radians.
  if (std::fabs(lo) >= 90.0f || std::fabs(hi) >= 90.0f || std::isnan(lo) || std::isnan(hi)) {
    setFrameVector(f, 0, CVector(0, 0, 0));
    return;
  }
  const float toRadians = kPi / 180.0f;
  setFrameVector(f, 0, calcLaunchVelocityElevationLimit(frameVector(f, 12), frameVector(f, 24), lo * toRadians, hi * toRadians));
}
// Packs pitch, heading and bank into x, y and z; orientToDelta reads them back in the same order.
void deltaToOrient_proxy(uint8_t* f) {
  CEulerAngles a = delta2Orient(frameVector(f, 12));
  setFrameVector(f, 0, CVector(a.pitch, a.heading, a.bank));
}
void orientToDelta_proxy(uint8_t* f) {
  CVector v = frameVector(f, 12);
  CEulerAngles a;
  a.pitch = v.x;
  a.heading = v.y;
  a.bank = v.z;
  setFrameVector(f, 0, orient2Delta(a));
}
// The tag string is at 4; the result is the entry's script reference, or 0 when no entry matches.
void findDBEntry_proxy(uint8_t* f) {
  const CDialogDatabaseEntry* entry = VelmorGlobals::findDBEntry(frameString(f, 4));
  setFrameInt(f, 0, int32_t(entry ? entry->scriptReference() : 0));
}
// With a void result, the bool parameter sits at frame offset 0.
void enableMotionBlur_proxy(uint8_t* f) { gUseMotionBlur = frameBool(f, 0); }
// The message is at 0 for the same reason. It is handed to the VM as exception code -10 instead of
// calling GTFO here.
void GTFO_proxy(uint8_t* f) { VM::nativeFunctionException(frameString(f, 0), -10); }

}  // namespace

// Returns 0 when the address is outside 1..65535, or when duplicates are disallowed and any thread
// slot already has this startFunction. The thread runs in the current thread's program, or program
// 1 without one. It is processed synchronously at once, and its handle is returned only if its
// slot still holds the same handle afterwards, otherwise 0.
int VelmorGlobals::beginThread(int address, bool allowDuplicateFunction) {
  if (address < 1 || address > 65535) return 0;
  if (!allowDuplicateFunction)
    for (int i = 0; i < VM::kMaxThreads; ++i)
      if (VM::thread(i).startFunction == address) return 0;
  VelmorProgram* program = nullptr;
  if (VM::currentThreadIndex >= 0) program = VM::thread(VM::currentThreadIndex).program;
  if (!program && VM::programCount > 1) program = VM::programList[1];
  String error;
  int index = VM::createThread(address, 0, program, error);
  if (index < 0) return 0;
  int handle = VM::thread(index).handle;
  VM::processThreadSynchronously(index, error);
  return VM::thread(index).handle == handle ? handle : 0;
}

// Clamps the digit count to 0..40: 3.14159 with 2 gives "3.14", and with -1 gives "3".
String VelmorGlobals::formatFloat(float value, int decimalDigits) {
  if (decimalDigits < 0) decimalDigits = 0;
  if (decimalDigits > 40) decimalDigits = 40;   // keeps the text within the formatter's limit
  return FastString("%.*f", decimalDigits, double(value));
}

CDialogDatabaseEntry* VelmorGlobals::findDBEntry(const char* tag) { return VM::findDialogEntryByTag(tag); }

// Initializes the dialog database class, then exports each global native with no class. Frame
// sizes come from these declarations, so each proxy's offsets must match its declaration's
// parameter order and types.
void VelmorGlobals::initClass() {
  CDialogDatabaseEntry::initClass();
  struct Entry { const char* declaration; VelmorNativeFunction fn; };
  static const Entry entries[] = {
    {"void idle()", idle_proxy},
    {"int beginThread((void()) threadProc, bool allowDuplicateFunction=false)", beginThread_proxy},
    {"bool killThreadByHandle(int threadHandle)", killThreadByHandle_proxy},
    {"int killThreadByFunction((void()) threadProc)", killThreadByFunction_proxy},
    {"int findThreadByFunction((void()) threadProc, int searchStartHandle=0)", findThreadByFunction_proxy},
    {"bool isThreadActive(int threadHandle)", isThreadActive_proxy},
    {"void debugPrint(String msg)", nothing_proxy},
    {"void debugOutputString(String msg)", nothing_proxy},
    {"void debugOutputInt(int msg)", nothing_proxy},
    {"void debugOutputFloat(float msg)", nothing_proxy},
    {"int iRand(int min, int max)", iRand_proxy},
    {"float fRand(float min, float max)", fRand_proxy},
    {"float fAbs(float value)", fAbs_proxy},
    {"float limit(float min, float value, float max)", limit_proxy},
    {"float floor(float in)", floor_proxy},
    {"float ceil(float in)", ceil_proxy},
    {"float sqrt(float in)", sqrt_proxy},
    {"float wrapPi(float value)", wrapPi_proxy},
    {"float cos(float in)", cos_proxy},
    {"float sin(float in)", sin_proxy},
    {"float pow(float value, float power)", pow_proxy},
    {"bool randBool(float odds)", randBool_proxy},
    {"bool simplePatternMatch(String pattern, String testString)", simplePatternMatch_proxy},
    {"float distance(Vector p1, Vector p2)", distance_proxy},
    {"vector crossProduct(vector a, vector b)", crossProduct_proxy},
    {"float dotProduct(vector a, vector b)", dotProduct_proxy},
    {"string formatFloat(float floatVal, int decimalDigits)", formatFloat_proxy},
    {"vector calcLaunchVelocityTime(vector launchPos, vector targetPos, float flightTime)", calcLaunchVelocityTime_proxy},
    {"vector calcLaunchVelocityPitch(vector launchPos, vector targetPos, float minElev, float maxElev)",
     calcLaunchVelocityPitch_proxy},
    {"Vector deltaToOrient(Vector delta)", deltaToOrient_proxy},
    {"Vector orientToDelta(Vector orient)", orientToDelta_proxy},
    {"@CDialogDatabaseEntry findDBEntry(String tag)", findDBEntry_proxy},
    {"void enableMotionBlur(bool enabled)", enableMotionBlur_proxy},
    {"void GTFO(String msg)", GTFO_proxy},
  };
  for (const Entry& e : entries) VM::exportNativeFunction(nullptr, e.declaration, e.fn);
}
