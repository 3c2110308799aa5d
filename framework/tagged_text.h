#pragma once
// The tagged-text property format of level files and entity properties:
// nested named blocks and named properties. CReader reads it from any
// seekable CInStream, CWriter writes it to any COutStream; what the writer
// produces reads back identically.
//
//   block start   '<' [white space] tag '>'
//   block end     '<' '/' [white space] tag '>'      (not compared with its block's tag)
//   property      tag [spaces] '=' value
//
// Tags: 1 to 64 characters, each a letter, a digit or one of _ - . [ ],
// compared without regard to case. White space between items is ignored.
//
// Values: after '=' white space (line ends included) is skipped. A '<' then
// starts a multi-line value ending at the line whose last character is an
// unescaped '>'; otherwise the value is the rest of the line. Each value line
// is stripped of white space; "" stands for an empty line; a line wrapped in
// double quotes keeps the spaces inside them; escapes \t \" \\ \/ \< \> \=;
// a backslash at a line's end is dropped; unescaped < = > tab and " are errors.
// Lines of a multi-line value are joined with '\n' (not before the closing
// line's text); a blank line adds nothing. Value lines may be of any length;
// carriage returns are dropped, so a writer refuses a value holding one.
//
// Writer layout, one tab per open level:
//   <tag>\n ... </tag>\n
//   tag = value\n
//   tag = <\n\t<indent>line1\n<indent>\tline2\n<indent>>\n    (value holding '\n')
//
// Both keep at most kRWMaxDepth open levels (a writer's open property counts
// as one). A failed writer stays failed ("The stream failed on previous
// call"). Destroying a writer that has not failed with levels open is fatal
// ("Not all blocks were closed before dying.").

#include "core/memory_stream.h"
#include "framework/property_converter.h"

enum ETaggedItem {
  eTaggedTooLong = -1,       // tag text too long
  eTaggedPropertyOpen = -2,  // a property is still open
  eTaggedInvalid = -3,       // invalid item or stream error
  eTaggedEnd = 0,            // end of input
  eTaggedBlockStart = 2,
  eTaggedBlockEnd = 3,
  eTaggedProperty = 4,
};

class CReader : public CRWBase {
public:
  explicit CReader(CInStream& in) : m_pIn(&in) {}
  ~CReader() override {}

  // The next item's kind without consuming it; tag (kRWMaxTagLength + 1
  // bytes, may be null) set for block starts, block ends and properties.
  int peek(char* tag, String& error);
  // Opens a block. A tag other than `expected` (null: any) still opens it and
  // returns true, leaving "Expected block '%s' but found block '%s'" in error.
  bool beginBlock(const char* expected, String& error);
  bool endBlock(String& error);                    // skips what is left and closes the innermost block
  CInStream* beginProperty(String& error);         // the decoded value, or null
  bool endProperty(String& error);
  bool skip(String& error);                        // one property, or a whole block
  // Consumes a property with this tag (null: any) and decodes its value into
  // the value stream, without opening a property.
  bool expectPropertyTag(const char* tag, String& error);

  bool read_int(const char* tag, int* value, String& error);
  bool read_float(const char* tag, float* value, String& error, bool wrap = false);
  bool read_bool(const char* tag, bool* value, String& error);
  bool read_cstring(const char* tag, char* value, int size, String& error);
  bool read_String(const char* tag, String* value, String& error);
  bool read_HActor(const char* tag, HActor* value, String& error);
  bool read_CVector(const char* tag, CVector* value, String& error);
  bool read_CEulerAngles(const char* tag, CEulerAngles* value, String& error, bool wrap = false);

  int depth() const { return m_nDepth; }

private:
  int readTag(char* tag, String& error);           // consumes the tag text
  bool decodeValue(String& error);                 // into m_value
  bool skipWhiteSpace();                           // false on a stream error

  CInStream* m_pIn;            // not owned; must seek
  CInStreamMemory m_value;     // the decoded value of the current property
};

class CWriter : public CRWBase {
public:
  explicit CWriter(COutStream& out) : m_pOut(&out) {}
  ~CWriter() override;

  bool beginBlock(const char* tag, String& error);
  bool endBlock(String& error);
  COutStream* beginProperty(const char* tag, String& error);   // the empty value stream, or null
  bool endProperty(String& error);

  bool write_int(const char* tag, int value, String& error);
  bool write_float(const char* tag, float value, String& error);
  bool write_bool(const char* tag, bool value, String& error);
  bool write_String(const char* tag, const String& value, String& error);
  bool write_CVector(const char* tag, const CVector& value, String& error);
  bool write_CEulerAngles(const char* tag, const CEulerAngles& value, String& error);
  bool write_textureStruct(const char* tag, const textureStruct* value, String& error);

  int depth() const { return m_nDepth; }
  bool failed() const { return m_bFailed; }

private:
  bool fail(String& error, const char* message);   // sets the failed flag; false
  bool put(const char* text, int length);          // false when the stream refuses it

  COutStream* m_pOut;          // not owned
  COutStreamMemory m_value;    // the value being written
};

// 1 to 64 characters, each a letter, a digit or one of _ - . [ ].
bool isValidTag(const char* tag);
