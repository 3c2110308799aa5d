/*
 * Reads, writes and evaluates CKeyFramedARGB colour tracks. The binary and text loaders fill keys
 * and type, saveText writes the text form loadText reads, and the two compute functions blend
 * neighbouring keys linearly. The CRWBase hooks at the end give the property system text access to
 * a track.
 */
#include "effects/keyframed_argb.h"

#include <cmath>
#include <cstdio>

#include "core/fatal.h"
#include "core/stream.h"
#include "effects/pyrelle_internal.h"
#include "framework/property_converter.h"

namespace {

CKeyFramedARGB::SColor channels(const CKeyFramedARGB::SKeyFrame& k) { return {k.a, k.r, k.g, k.b}; }

CKeyFramedARGB::SColor blend(const CKeyFramedARGB::SKeyFrame& from, const CKeyFramedARGB::SKeyFrame& to, float f) {
  const float g = 1.0f - f;
  return {from.a * g + to.a * f, from.r * g + to.r * f, from.g * g + to.g * f, from.b * g + to.b * f};
}

}  // namespace

void CKeyFramedARGB::reset() {
  keys.n(0);
  type = 0;
}

void CKeyFramedARGB::loadBinary(CInStream& in) {
  int32_t version = 0;
  pyl::readS32(in, version);
  if (version != 1) GTFO("Wrong CKeyFramedARGB binary version");
  pyl::readS32(in, type);
  int32_t count = 0;
  pyl::readS32(in, count);
  if (count < 0) GTFO("Corrupt CKeyFramedARGB: %d keys", count);
  // 20 bytes per key: the five floats the static_assert in the header fixes.
  pyl::checkCount(in, uint32_t(count), 20, "colour keys");
  keys.n(0);
  for (int i = 0; i < count; ++i) {
    SKeyFrame k = {0, 0, 0, 0, 0};
    // A key's fields are read in order and reading stops at the first failure; the fields after it
    // stay 0 and that key is still added before the loop ends.
    const bool whole = pyl::readFloat(in, k.time) && pyl::readFloat(in, k.a) && pyl::readFloat(in, k.r) &&
                       pyl::readFloat(in, k.g) && pyl::readFloat(in, k.b);
    keys.add() = k;
    if (!whole) break;   // a stream of unknown length ended: no more keys to read
  }
}

bool CKeyFramedARGB::loadText(CInStream& in, char* error, int errorSize) {
  auto fail = [&](const char* text) {
    std::snprintf(error, size_t(errorSize), "%s", text);
    return false;
  };
  int version = 0, count = 0;
  in.skipLine(1);
  if (in.scanf("%d\n", &version) != 1) return fail("Corrupt CKeyFramedARGB");
  if (version != 1) {
    std::snprintf(error, size_t(errorSize), "Invalid CKeyFramedARGB version number %d", version);
    return false;
  }
  int32_t newType = 0;
  in.skipLine(1);
  if (in.scanf("%d\n", &newType) != 1) return fail("Corrupt CKeyFramedARGB");
  in.skipLine(1);
  if (in.scanf("%d\n", &count) != 1 || count < 0) return fail("Corrupt CKeyFramedARGB");
  in.skipLine(1);
  // The type is assigned only after version, type and count have all parsed; a failure among the
  // keys leaves the old keys cleared and the new ones partly read.
  type = newType;
  keys.n(0);
  // Keys are appended as they are read, so a count larger than the text
  // ends at the first missing line rather than sizing the table.
  for (int i = 0; i < count; ++i) {
    SKeyFrame k;
    if (in.scanf("%f, %f, %f, %f, %f\n", &k.time, &k.a, &k.r, &k.g, &k.b) != 5) return fail("Corrupt CKeyFramedARGB");
    keys.add() = k;
  }
  in.skipLine(1);
  return true;
}

bool CKeyFramedARGB::loadText(CInStream& in, String& error) {
  char text[128];
  // The message is formatted into a 128-byte buffer and copied into error only on failure.
  if (loadText(in, text, int(sizeof text))) return true;
  error = text;
  return false;
}

void CKeyFramedARGB::saveText(COutStream& out) const {
  out.printf("// CKeyFramedARGB version\n");
  out.printf("%d\n", 1);
  out.printf("Type\n");
  out.printf("%d\n", type);
  out.printf("Count\n");
  out.printf("%d\n", keys.n());
  out.printf("Data {\n");
  for (int i = 0; i < keys.n(); ++i) {
    const SKeyFrame& k = keys[i];
    out.printf("%g, %g, %g, %g, %g\n", double(k.time), double(k.a), double(k.r), double(k.g), double(k.b));
  }
  out.printf("} Data\n");
}

CKeyFramedARGB::SColor CKeyFramedARGB::computeLoopOnce(float t) const {
  const int n = keys.n();
  if (n == 0) return {0, 0, 0, 0};
  if (t <= keys[0].time) return channels(keys[0]);
  if (t > keys[n - 1].time) return channels(keys[n - 1]);
  int i = 1;
  while (i < n - 1 && t > keys[i].time) ++i;
  const float f = (t - keys[i - 1].time) / (keys[i].time - keys[i - 1].time);
  return blend(keys[i - 1], keys[i], f);
}

CKeyFramedARGB::SColor CKeyFramedARGB::computeLoop(float t) const {
  const int n = keys.n();
  if (n == 0) return {0, 0, 0, 0};
  const float period = keys[n - 1].time;
  // Without a positive period there is nothing to repeat (and fmod would
  // divide by zero).
  if (!(period > 0.0f)) return channels(keys[0]);
  const float tp = std::fmod(t, period);
  int i = 0;
  while (i < n - 1 && tp > keys[i].time) ++i;
  // tp at or before the first key blends from the last key, taken as the period's start, to key 0.
  // Example: keys at 0.2 and 1 with t 1.1 give tp 0.1 and f 0.5.
  if (i == 0) {
    const float f = keys[0].time != 0.0f ? tp / keys[0].time : 0.0f;
    return blend(keys[n - 1], keys[0], f);
  }
  return blend(keys[i - 1], keys[i], (tp - keys[i - 1].time) / (keys[i].time - keys[i - 1].time));
}

bool CRWBase::readText_CKeyFramedARGB(CInStream& in, CKeyFramedARGB* value, String& error) {
  return value->loadText(in, error);
}

// Writing cannot fail; error is left untouched.
bool CRWBase::writeText_CKeyFramedARGB(COutStream& out, const CKeyFramedARGB* value, String&) {
  value->saveText(out);
  return true;
}
