#pragma once
// CRWBase: the common base of the tagged-text reader and writer (framework/tagged_text.h)
// and the typed converters that turn one property value into a value of the
// program's own types and back.
//
// Value text: a reading converter (all but the keyframed colour) works on the
// first line of the decoded value. A stream already at its end gives the empty
// text; otherwise one line is read into a 2,048-byte buffer (cut at 2,047
// characters, later lines ignored). An empty first line or a read error fails
// with "Failed to read from input stream".
//
// Numbers in the text are scanned as the runtime library scans a text: leading
// white space skipped, text after the numbers ignored. Ints and unsigneds out
// of range keep their low 32 bits.
//
// Float form: "%g" (six significant digits), "-0" written as "0". Vectors and
// Euler angles: three floats joined by ", ". Euler angles are held in radians
// (pitch, heading, bank) and written in degrees as heading, pitch, bank.
//
// A failing reader leaves its destination unchanged, except the Euler-angle
// reader, which stores the angles before checking them. Writers of vectors and
// Euler angles never fail: a non-finite value is written as zeros with a
// message left in the error text.

#include "core/ql_string.h"

class CInStream;
class COutStream;
class CVector;
class CEulerAngles;
class CTextDepotTag;
// Types of the folders below and of the framework itself.
class CActor;
class HActor;
class CEventCommand;
class CEventCondition;
class CModelInstance;
class CDeformableModelInstance;
class CKeyFramedARGB;
struct textureStruct;

inline constexpr int kRWMaxDepth = 16;         // open levels (blocks, and a property while it is open)
inline constexpr int kRWMaxTagLength = 64;     // characters in a tag
inline constexpr int kRWLineSize = 2048;       // line buffer of the reader, terminator included

class CRWBase {
public:
  virtual ~CRWBase() {}

  static bool readText_int(CInStream& in, int* value, String& error);
  static bool writeText_int(COutStream& out, const int* value, String& error);
  static bool readText_unsigned(CInStream& in, unsigned* value, String& error);
  static bool writeText_unsigned(COutStream& out, const unsigned* value, String& error);
  // wrap: the value is brought into [-pi, pi] with wrapPi.
  static bool readText_float(CInStream& in, float* value, String& error, bool wrap = false);
  static bool writeText_float(COutStream& out, const float* value, String& error);
  static bool readText_bool(CInStream& in, bool* value, String& error);   // true when the number is > 0
  static bool writeText_bool(COutStream& out, const bool* value, String& error);
  // size: the buffer's bytes; a text of size characters or more fails and
  // leaves the buffer alone.
  static bool readText_cstring(CInStream& in, char* value, int size, String& error);
  static bool writeText_cstring(COutStream& out, const char* value, String& error);  // null fails
  static bool readText_String(CInStream& in, String* value, String& error);
  static bool writeText_String(COutStream& out, const String* value, String& error);
  static bool readText_CTextDepotTag(CInStream& in, CTextDepotTag* value, String& error);
  static bool writeText_CTextDepotTag(COutStream& out, const CTextDepotTag* value, String& error);
  static bool readText_CVector(CInStream& in, CVector* value, String& error);
  static bool writeText_CVector(COutStream& out, const CVector* value, String& error);
  static bool readText_CEulerAngles(CInStream& in, CEulerAngles* value, String& error, bool wrap = false);
  static bool writeText_CEulerAngles(COutStream& out, const CEulerAngles* value, String& error);
  static bool readText_HActor(CInStream& in, HActor* value, String& error);   // empty text: the null handle
  static bool writeText_HActor(COutStream& out, const HActor* value, String& error);
  static bool readText_CEventCommand(CInStream& in, CEventCommand* value, String& error);
  static bool writeText_CEventCommand(COutStream& out, const CEventCommand* value, String& error);
  static bool readText_CEventCondition(CInStream& in, CEventCondition* value, String& error);
  static bool writeText_CEventCondition(COutStream& out, const CEventCondition* value, String& error);
  static bool readText_CModelInstance(CInStream& in, CModelInstance* value, String& error);
  static bool writeText_CModelInstance(COutStream& out, const CModelInstance* value, String& error);
  static bool readText_CDFMInstance(CInStream& in, CDeformableModelInstance* value, String& error);
  static bool writeText_CDFMInstance(COutStream& out, const CDeformableModelInstance* value, String& error);
  static bool readText_textureStruct(CInStream& in, textureStruct* value, String& error);  // names < 256 characters
  static bool writeText_textureStruct(COutStream& out, const textureStruct* value, String& error);
  // The keyframed colour (CKeyFramedARGB) reads and writes its own text: the
  // whole decoded value, not only its first line; writing never fails. The
  // colour track is the effects' type, so these two live with it.
  static bool readText_CKeyFramedARGB(CInStream& in, CKeyFramedARGB* value, String& error);
  static bool writeText_CKeyFramedARGB(COutStream& out, const CKeyFramedARGB* value, String& error);

  // Formats a float in the float form into buffer (at least 32 bytes).
  static void formatFloat(char* buffer, float value);

protected:
  char m_tags[kRWMaxDepth][kRWMaxTagLength + 1] = {};  // tags of the open levels, by depth
  int m_nDepth = 0;                                     // open levels
  bool m_bInProperty = false;                           // a property is being read or written
  bool m_bFailed = false;                               // the writer failed; every later call fails
};
