/*
 * Converts single property values between one line of text and the program's own types. A reader
 * takes the value's first line through valueText, parses it and stores the result, or returns
 * false with a message in the error text. A writer formats the value and hands it to writeText.
 * Floats share one text form through formatFloat, whether written alone or inside vectors and
 * Euler angles. Actors, event callbacks, models and textures travel as names, which readers pass
 * to the destination's own setter or lookup.
 */
#include "framework/property_converter.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/mathutil.h"
#include "core/stream.h"
#include "framework/text_depot.h"
#include "core/vector.h"
#include "anim/skeleton_modelinstance.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "framework/script_event.h"
#include "render/model_instance.h"
#include "render/texture.h"

namespace {

// Euler angles are held in radians and written in degrees; these scale between the two, e.g. 90
// degrees times kRadiansPerDegree gives about 1.5708.
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.01745329f;
// The largest finite float; a value beyond it in either direction is infinite.
constexpr float kFloatMax = 3.402823e38f;

// The first line of the value: true with the text (empty for a value at its
// end), false with "Failed to read from input stream".
bool valueText(CInStream& in, char (&text)[kRWLineSize], String& error) {
  // Cleared first so that the at-end case hands back the empty text.
  text[0] = 0;
  // A stream already at its end is not an error here: the caller decides what the empty text
  // means, e.g. the actor reader maps it to the null handle while the integer reader fails to
  // parse it.
  if (in.eof() > 0) return true;
  // Only one line is read, into a buffer of kRWLineSize bytes; any later lines of the value stay
  // unread.
  if (in.getLine(text, kRWLineSize) <= 0) {
    error = "Failed to read from input stream";
    return false;
  }
  return true;
}

// Succeeds without touching the stream for an empty text, otherwise only when every byte was
// written.
bool writeText(COutStream& out, const char* text) {
  int n = int(std::strlen(text));
  return n == 0 || out.write(text, n) == n;
}

// "%d" / "%u" of the runtime library, with a defined result out of range.
bool scanInteger(const char* text, bool isUnsigned, unsigned& result) {
  char* end = nullptr;
  errno = 0;
  // Signed text goes through strtoll and is reinterpreted, so "-1" keeps all 32 bits set and
  // "5000000000" keeps 705032704; leading white space is skipped and trailing text ignored.
  unsigned long long v = isUnsigned ? std::strtoull(text, &end, 10) : (unsigned long long)std::strtoll(text, &end, 10);
  // Fails only when no digits start the text, e.g. "" or "abc"; "12abc" gives 12.
  if (end == text) return false;
  result = unsigned(v);   // the low 32 bits
  return true;
}

// Catches NaN and both infinities; every finite float passes.
bool invalidAngle(float a) { return std::isnan(a) || a > kFloatMax || a < -kFloatMax; }

}  // namespace

// Six significant digits, e.g. 1234567 becomes "1.23457e+06"; the buffer must hold 32 bytes.
void CRWBase::formatFloat(char* buffer, float value) {
  std::snprintf(buffer, 32, "%g", double(value));
  // Only an exact negative zero prints as "-0"; it is rewritten so that zero has a single text.
  if (std::strcmp(buffer, "-0") == 0) std::strcpy(buffer, "0");
}

// ---- numbers -----------------------------------------------------------------

bool CRWBase::readText_int(CInStream& in, int* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  unsigned v;
  // The int takes the same 32 bits back, so "4294967295" reads as -1.
  if (!scanInteger(text, false, v)) {
    error = "Failed to parse input string";
    return false;
  }
  *value = int(v);
  return true;
}

bool CRWBase::writeText_int(COutStream& out, const int* value, String& error) {
  char text[16];
  // 16 bytes hold the longest int, "-2147483648", with its terminator.
  std::snprintf(text, sizeof text, "%d", *value);
  return writeText(out, text);
}

bool CRWBase::readText_unsigned(CInStream& in, unsigned* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  unsigned v;
  // strtoull accepts a minus sign and negates, so "-1" reads as 4294967295.
  if (!scanInteger(text, true, v)) {
    error = "Failed to parse input string";
    return false;
  }
  *value = v;
  return true;
}

bool CRWBase::writeText_unsigned(COutStream& out, const unsigned* value, String& error) {
  char text[16];
  std::snprintf(text, sizeof text, "%u", *value);
  return writeText(out, text);
}

bool CRWBase::readText_float(CInStream& in, float* value, String& error, bool wrap) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  float v;
  // "%f" skips leading white space and ignores trailing text; it also accepts texts such as "inf",
  // which this reader stores without a check. Text with no number gives the same message as a read
  // failure.
  if (std::sscanf(text, "%f", &v) != 1) {
    error = "Failed to read from input stream";
    return false;
  }
  *value = wrap ? wrapPi(v) : v;
  return true;
}

bool CRWBase::writeText_float(COutStream& out, const float* value, String& error) {
  char text[32];
  formatFloat(text, *value);
  return writeText(out, text);
}

bool CRWBase::readText_bool(CInStream& in, bool* value, String& error) {
  int v;
  // Parsed as an int, so "2" is true, "0" and "-1" are false, and text that is not a number fails.
  if (!readText_int(in, &v, error)) return false;
  *value = v > 0;
  return true;
}

bool CRWBase::writeText_bool(COutStream& out, const bool* value, String& error) {
  // Written as "1" or "0", which readText_bool reads back to the same value.
  return writeText(out, *value ? "1" : "0");
}

// ---- text --------------------------------------------------------------------

bool CRWBase::readText_cstring(CInStream& in, char* value, int size, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  int n = int(std::strlen(text));
  // size counts the terminator: with size 8, up to 7 characters fit, and "abcdefgh" fails, leaving
  // value untouched.
  if (n >= size) {
    error.printf("Input value is too long. %d characters allowed", size);
    return false;
  }
  // The copy includes the terminator.
  std::memcpy(value, text, size_t(n) + 1);
  return true;
}

bool CRWBase::writeText_cstring(COutStream& out, const char* value, String& error) {
  // An empty string writes nothing and succeeds; only null fails.
  if (!value) {
    error = "NULL string";
    return false;
  }
  return writeText(out, value);
}

bool CRWBase::readText_String(CInStream& in, String* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  *value = text;
  return true;
}

bool CRWBase::writeText_String(COutStream& out, const String* value, String& error) {
  return writeText(out, *value);
}

bool CRWBase::readText_CTextDepotTag(CInStream& in, CTextDepotTag* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  FastString tag;
  tag = text;
  // The tag text goes to the tag's own import, so once the line is read this reader never fails.
  value->importTextForTag(tag);
  return true;
}

bool CRWBase::writeText_CTextDepotTag(COutStream& out, const CTextDepotTag* value, String& error) {
  return writeText(out, value->getTag());
}

// ---- vectors and angles ------------------------------------------------------

bool CRWBase::readText_CVector(CInStream& in, CVector* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  float x, y, z;
  // A space in the format matches any white space or none, so "1,2,3" and "1, 2, 3" both parse;
  // the commas are required.
  if (std::sscanf(text, "%f, %f, %f", &x, &y, &z) != 3) {
    error = "Failed to read from input stream";
    return false;
  }
  // "%f" accepts texts such as "inf" and "nan"; they are refused here before the vector is
  // touched.
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
    error = "Invalid vector";
    return false;
  }
  value->set(x, y, z);
  return true;
}

bool CRWBase::writeText_CVector(COutStream& out, const CVector* value, String& error) {
  // Works on a copy, so the caller's vector is never zeroed.
  CVector v = *value;
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) {
    v.zero();
    // The error text is set but the write goes on; the return value reflects only the stream.
    error = "Invalid vector - slammed to zero";
  }
  char x[32], y[32], z[32], text[100];
  formatFloat(x, v.x);
  formatFloat(y, v.y);
  formatFloat(z, v.z);
  // Each part is at most 31 characters, so 100 bytes hold all three with their separators.
  std::snprintf(text, sizeof text, "%s, %s, %s", x, y, z);
  return writeText(out, text);
}

bool CRWBase::readText_CEulerAngles(CInStream& in, CEulerAngles* value, String& error, bool wrap) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  float heading, pitch, bank;
  // The text order is heading, pitch, bank, all in degrees.
  if (std::sscanf(text, "%f, %f, %f", &heading, &pitch, &bank) != 3) {
    error = "Failed to read from input stream";
    return false;
  }
  // Converted before wrapping, so wrapPi works on radians: "90, 0, 0" gives a heading of about
  // 1.5708.
  heading *= kRadiansPerDegree;
  pitch *= kRadiansPerDegree;
  bank *= kRadiansPerDegree;
  if (wrap) {
    heading = wrapPi(heading);
    pitch = wrapPi(pitch);
    bank = wrapPi(bank);
  }
  // set takes pitch first. The angles are stored before the check below, so a failing text still
  // changes the destination.
  value->set(pitch, heading, bank);
  // Input such as "inf, 0, 0" is stored and then fails here.
  if (invalidAngle(pitch) || invalidAngle(heading) || invalidAngle(bank)) {
    error = "Invalid Euler Angles";
    return false;
  }
  return true;
}

bool CRWBase::writeText_CEulerAngles(COutStream& out, const CEulerAngles* value, String& error) {
  CEulerAngles a = *value;
  // The copy keeps the caller's angles; one bad angle zeroes all three, for the output only.
  if (invalidAngle(a.pitch) || invalidAngle(a.heading) || invalidAngle(a.bank)) {
    a.set(0.0f, 0.0f, 0.0f);
    error = "Invalid Euler Angles - slammed to zero";
  }
  char h[32], p[32], b[32], text[100];
  // Written heading first and back in degrees, so a heading of 1.5708 comes out as "90, 0, 0".
  formatFloat(h, a.heading * kDegreesPerRadian);
  formatFloat(p, a.pitch * kDegreesPerRadian);
  formatFloat(b, a.bank * kDegreesPerRadian);
  std::snprintf(text, sizeof text, "%s, %s, %s", h, p, b);
  return writeText(out, text);
}

// ---- neighbours' types -------------------------------------------------------

bool CRWBase::readText_HActor(CInStream& in, HActor* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  // The empty text is the null handle, with no lookup.
  if (!text[0]) {
    *value = HActor();
    return true;
  }
  // Without a game base the lookup yields null, and the read fails as it does for an unknown name.
  CActor* actor = gGameBase ? gGameBase->findActorByName(text) : nullptr;
  if (!actor) {
    error.printf("Failed to find actor (%s)", text);
    return false;
  }
  *value = HActor(actor);
  return true;
}

bool CRWBase::writeText_HActor(COutStream& out, const HActor* value, String& error) {
  const CActor* actor = value->ptr();
  // A null handle writes the empty text, which readText_HActor reads back as null.
  return writeText(out, actor ? actor->getName() : "");
}

bool CRWBase::readText_CEventCommand(CInStream& in, CEventCommand* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  // setData stores the name and drops any binding; the function is looked up again at setup or at
  // its next call.
  value->setData(text);
  return true;
}

bool CRWBase::writeText_CEventCommand(COutStream& out, const CEventCommand* value, String& error) {
  // Only the name is written, so an event bound by address alone, which has an empty name, writes
  // the empty text.
  return writeText(out, value->functionName());
}

bool CRWBase::readText_CEventCondition(CInStream& in, CEventCondition* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  value->setData(text);
  return true;
}

bool CRWBase::writeText_CEventCondition(COutStream& out, const CEventCondition* value, String& error) {
  return writeText(out, value->functionName());
}

bool CRWBase::readText_CModelInstance(CInStream& in, CModelInstance* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  // Only the model name is stored; what the instance does with it is its own concern.
  value->setModelName(text);
  return true;
}

bool CRWBase::writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& error) {
  return writeText(out, value->modelName);
}

bool CRWBase::readText_CDFMInstance(CInStream& in, CDeformableModelInstance* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  value->setModelName(text);
  return true;
}

bool CRWBase::writeText_CDFMInstance(COutStream& out, const CDeformableModelInstance* value, String& error) {
  return writeText(out, value->modelName);
}

bool CRWBase::readText_textureStruct(CInStream& in, textureStruct* value, String& error) {
  char text[kRWLineSize];
  if (!valueText(in, text, error)) return false;
  // A name of 256 characters or more is refused; 255 is the longest stored.
  if (std::strlen(text) >= 256) {
    error = "Filename is too long to be stored as a texture name";
    return false;
  }
  value->setName(text);
  return true;
}

bool CRWBase::writeText_textureStruct(COutStream& out, const textureStruct* value, String& error) {
  return writeText(out, value->name);
}
