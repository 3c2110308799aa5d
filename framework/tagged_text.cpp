/*
 * Reads and writes tagged text: blocks as "<tag>" ... "</tag>" lines, and properties as "tag =
 * value", where a value holding line breaks sits between "<" and ">" with one encoded line per
 * text line. CReader takes one item at a time through readTag and decodes a property's value into
 * the memory stream m_value, which beginProperty hands out. endProperty must follow before the
 * reader reads on, and endBlock skips whatever remains of the current block. CWriter mirrors it:
 * beginProperty hands out a memory stream to fill, and endProperty escapes, quotes and indents
 * that buffer as it writes the line. Both track open levels in m_tags and m_nDepth, and a writer
 * that has failed refuses every later call.
 */
#include "framework/tagged_text.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/fatal.h"
#include "core/string_utils.h"

namespace {

// White space is not a tag character, which is how readTag refuses a name with spaces in it.
bool isTagChar(uint8_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.' || c == '[' || c == ']';
}

// Bytes that a value line may not hold unescaped, and that the writer escapes.
bool isReservedInValue(uint8_t c) { return c == '<' || c == '=' || c == '>' || c == '\\' || c == '"'; }

// Writes depth tabs and a terminator, so buffer needs depth + 1 bytes.
void indentation(char* buffer, int depth) {
  for (int i = 0; i < depth; ++i) buffer[i] = '\t';
  buffer[depth] = 0;
}

// Encodes one value line (n bytes) into `encoded`: escaped, wrapped in double
// quotes when empty or when it begins or ends with white space. Any length:
// the reader takes lines of any length too.
void encodeLine(const uint8_t* line, int n, std::string& encoded) {
  encoded.clear();
  for (int i = 0; i < n; ++i) {
    uint8_t c = line[i];
    if (c == '\t') {
      encoded += "\\t";
    } else {
      if (isReservedInValue(c)) encoded += '\\';
      encoded += char(c);
    }
  }
  // The reader trims white space around a line and removes one pair of surrounding quotes, so
  // quoting keeps spaces at the edges and marks an empty line. Example: the line ' a' is written
  // as '" a"'. Any quote inside has already been escaped as \", so the wrapping pair is
  // unambiguous.
  if (encoded.empty() || isWhiteSpace(uint8_t(encoded.front())) || isWhiteSpace(uint8_t(encoded.back())))
    encoded = '"' + encoded + '"';
}

// One line of any length, without its '\n' and with every '\r' dropped:
// its length, -1 at the end of the stream with nothing read, -2 on an error.
int readLine(CInStream& in, std::string& line) {
  line.clear();
  bool readAny = false;
  for (;;) {
    int c = in.getChar();
    if (c < -1) return -2;
    if (c == -1) return readAny ? int(line.size()) : -1;
    readAny = true;
    if (c == '\n') return int(line.size());
    if (c != '\r') line += char(c);
  }
}

}  // namespace

// Accepts 1 to kRWMaxTagLength tag characters, which fits the kRWMaxTagLength + 1 byte tag buffers
// used throughout.
bool isValidTag(const char* tag) {
  if (!tag) return false;
  int n = 0;
  for (; tag[n]; ++n) {
    if (n >= kRWMaxTagLength || !isTagChar(uint8_t(tag[n]))) return false;
  }
  return n >= 1;
}

// ---- reader --------------------------------------------------------------------

bool CReader::skipWhiteSpace() {
  // Consumes white space, line ends included. Returns false only on a stream error, and true at
  // the end of the stream or at the first other byte.
  for (;;) {
    int c = m_pIn->peek();
    if (c < -1) return false;
    if (c < 0 || !isWhiteSpace(uint8_t(c))) return true;
    m_pIn->getChar();
  }
}

// Reads up to and including the first '=' or '>', so a property's value stays in the stream for
// decodeValue and a block line is consumed through its '>'. A negative eof() is reported as an
// empty stream.
int CReader::readTag(char* tag, String& error) {
  if (m_bInProperty) {
    error = "Property stream already in use";
    return eTaggedPropertyOpen;
  }
  int e = m_pIn->eof();
  if (e != 0) {
    error = e > 0 ? "End of file" : "Stream is empty";
    return eTaggedEnd;
  }
  if (!skipWhiteSpace()) {
    error = "Stream error";
    return eTaggedInvalid;
  }
  if (m_pIn->peek() == -1) {
    error = "End of file";
    return eTaggedEnd;
  }

  char line[kRWLineSize];
  int n = 0;
  for (;;) {
    int c = m_pIn->getChar();
    if (c == -1) break;
    if (c < -1) {
      error = "Stream error";
      return eTaggedInvalid;
    }
    // With kRWLineSize - 1 bytes already taken and no '=' or '>' yet, the line is refused; the
    // last byte is kept for the terminator.
    if (n == kRWLineSize - 1) {
      error.printf("Line too long. %d characters allowed.", kRWLineSize);
      return eTaggedTooLong;
    }
    line[n++] = char(c);
    if (c == '=' || c == '>') break;
  }
  line[n] = 0;
  trimSpace(line);

  // The line holds at most 2,047 characters, so a field of that width takes
  // any tag whole and the length check below sees its true length.
  char found[kRWLineSize];
  int kind;
  if (line[0] == '<') {
    // The first pattern stops at '/', so "</x>" fails it and falls through to the block-end
    // pattern. Spaces between the name and '>' are taken into found, so isValidTag below refuses
    // them.
    if (std::sscanf(line, "< %2047[^/>] >", found) == 1) {
      kind = eTaggedBlockStart;
    } else if (std::sscanf(line, "</ %2047[^>] >", found) == 1) {
      kind = eTaggedBlockEnd;
    } else {
      kind = eTaggedInvalid;
    }
  } else {
    // A property name ends at the first space or '=', so "a = 1" and "a=1" both give "a".
    kind = std::sscanf(line, "%2047[^ =] =", found) == 1 ? eTaggedProperty : eTaggedInvalid;
  }
  if (kind == eTaggedInvalid) {
    error.printf("No valid tag information found on the line (%s).", line);
    return eTaggedInvalid;
  }
  if (!isValidTag(found)) {
    error.printf("Invalid character in tag (%s).", found);
    return eTaggedInvalid;
  }
  // tag must hold kRWMaxTagLength + 1 bytes, which isValidTag has already held found to.
  if (tag) std::strcpy(tag, found);
  return kind;
}

// Reads the next item's kind and tag, then seeks back to where it started, so the next call reads
// the same item again.
int CReader::peek(char* tag, String& error) {
  int start = m_pIn->tell();
  int kind = readTag(tag, error);
  m_pIn->seek(start, 0);
  return kind;
}

bool CReader::decodeValue(String& error) {
  if (m_bInProperty) {
    error = "Property stream already in use";
    return false;
  }
  int e = m_pIn->eof();
  if (e != 0) {
    error = e > 0 ? "End of file." : "Stream error";
    return false;
  }
  // Skipping here crosses the line break after '=', so an empty single-line value must be written
  // as "" or the next line would be taken as the value.
  if (!skipWhiteSpace()) {
    error = "Stream error.";
    return false;
  }
  int c = m_pIn->peek();
  if (c == -1) {
    error = "End of file.";
    return false;
  }
  bool multiLine = c == '<';
  if (multiLine) {
    m_pIn->getChar();
    // Skips the line break and indentation after '<', so the first line read is the first value
    // line.
    if (!skipWhiteSpace()) {
      error = "Stream error.";
      return false;
    }
  }

  COutStreamMemory out;
  bool written = true;
  auto put = [&](char ch) { written = written && out.putChar(uint8_t(ch)) == 0; };
  bool earlier = false;   // a value line has been read
  std::string text;
  for (;;) {
    int n = readLine(*m_pIn, text);
    const char* line = text.data();
    if (n == -1) {
      error = "End of file.";
      return false;
    }
    if (n < 0) {
      error = "Stream error";
      return false;
    }
    bool closing = false;
    // A final '>' closes the value unless it is escaped, that is, unless an odd number of
    // backslashes comes right before it. Example: 'a\\>' closes with the value 'a\', while 'a\>'
    // does not close and decodes to 'a>'.
    if (multiLine && n > 0 && line[n - 1] == '>') {
      int slashes = 0;
      while (n - 2 - slashes >= 0 && line[n - 2 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) {
        closing = true;
        --n;
      }
    }
    int b = 0, end = n;
    while (b < end && isWhiteSpace(uint8_t(line[b]))) ++b;
    while (end > b && isWhiteSpace(uint8_t(line[end - 1]))) --end;
    // A bare "" stands for an empty text line. A line that is empty after trimming adds nothing,
    // so blank lines inside a multi-line value are ignored.
    if (end - b == 2 && line[b] == '"' && line[b + 1] == '"') {
      if (earlier) put('\n');
      earlier = true;
    } else if (end > b) {
      if (end - b >= 2 && line[b] == '"' && line[end - 1] == '"') {
        ++b;
        --end;
      }
      // Lines after the first are joined with '\n'; text before a closing '>' is appended to the
      // previous line without one.
      if (earlier && !closing) put('\n');
      earlier = true;
      for (int i = b; i < end; ++i) {
        uint8_t ch = uint8_t(line[i]);
        // The only escapes are \t and a backslash before a reserved byte or '/'. Any other escape,
        // or an unescaped tab or reserved byte, fails the whole value.
        if (ch == '\\') {
          if (i + 1 == end) break;   // a backslash at the line's end is dropped
          uint8_t next = uint8_t(line[++i]);
          if (next == 't') {
            put('\t');
          } else if (isReservedInValue(next) || next == '/') {
            put(char(next));
          } else {
            error.printf("Invalid escape character (%c).", next);
            return false;
          }
        } else if (ch == '\t' || isReservedInValue(ch)) {
          error = "Unexpected character in value";
          return false;
        } else {
          put(char(ch));
        }
      }
    }
    if (closing || !multiLine) break;
  }
  // put collects write failures, and they are reported once, after the whole value is read.
  if (!written) {
    error = "Out of memory";
    return false;
  }
  out.detachToInStreamMemory(m_value);
  if (!m_value.ok()) m_value.open("", 0);   // an empty value: open and at its end
  return true;
}

bool CReader::beginBlock(const char* expected, String& error) {
  // Levels are recorded in kRWMaxDepth slots, so a deeper block is refused
  // before anything is consumed.
  if (m_nDepth >= kRWMaxDepth) {
    error = "Hierarchy is too deep. Please reconsider organization.";
    return false;
  }
  char tag[kRWMaxTagLength + 1] = "";
  String message;
  int kind = readTag(tag, message);
  // readTag's message explains a read failure; when there is none, the wrong kind is reported
  // along with its tag.
  if (kind != eTaggedBlockStart) {
    if (!message.isEmpty()) {
      error = message;
    } else {
      error.printf("Expected block start but instead found '%s'", tag);
    }
    return false;
  }
  std::strcpy(m_tags[m_nDepth++], tag);
  // A different name is reported in error, yet true is returned with the block entered, so the
  // caller still closes it with endBlock.
  if (expected && __qel_stricmp(expected, tag) != 0) error.printf("Expected block '%s' but found block '%s'", expected, tag);
  return true;
}

bool CReader::endBlock(String& error) {
  if (m_bInProperty) {
    error = "Property stream already in use";
    return false;
  }
  if (m_nDepth == 0) {
    error = "No block to close";
    return false;
  }
  // Consumes everything left in the block, properties and whole nested blocks alike, up to the
  // next block end, then pops one level.
  for (;;) {
    char tag[kRWMaxTagLength + 1] = "";
    String message;
    int kind = peek(tag, message);
    if (kind == eTaggedProperty) {
      if (!beginProperty(error)) return false;
      endProperty(error);
    } else if (kind == eTaggedBlockStart) {
      if (!skip(error)) return false;
    } else if (kind == eTaggedBlockEnd) {
      readTag(tag, message);
      m_tags[--m_nDepth][0] = 0;
      return true;
    } else {
      error = message;
      return false;
    }
  }
}

// On success m_bInProperty is set and m_value holds the decoded value; readTag and decodeValue
// refuse to run until endProperty clears the flag.
CInStream* CReader::beginProperty(String& error) {
  char tag[kRWMaxTagLength + 1] = "";
  String message;
  if (readTag(tag, message) != eTaggedProperty) {
    error = "Next thing is not a property";
    return nullptr;
  }
  if (!decodeValue(message)) {
    error.printf("Failed to read value for tag \"%s\". %s", tag, static_cast<const char*>(message));
    return nullptr;
  }
  m_bInProperty = true;
  return &m_value;
}

bool CReader::endProperty(String& error) {
  if (!m_bInProperty) {
    error = "Wasn't reading a property";
    return false;
  }
  m_value.close();
  m_bInProperty = false;
  return true;
}

// Skips one whole item: a property by reading and closing it, a block by entering it and letting
// endBlock consume its content.
bool CReader::skip(String& error) {
  char tag[kRWMaxTagLength + 1] = "";
  String message;
  int kind = peek(tag, message);
  if (kind == eTaggedProperty) {
    if (!beginProperty(error)) return false;
    return endProperty(error);
  }
  if (kind == eTaggedBlockStart) {
    if (!beginBlock(nullptr, error)) return false;
    return endBlock(error);
  }
  error = "Next item is neither a block start nor a property";
  return false;
}

// Unlike beginProperty it leaves m_bInProperty clear, so the read_* helpers below need no
// endProperty; m_value keeps the value until the next decode.
bool CReader::expectPropertyTag(const char* tag, String& error) {
  char found[kRWMaxTagLength + 1] = "";
  String message;
  if (readTag(found, message) != eTaggedProperty) {
    error.printf("Parse error. Next item is not a property. %s", static_cast<const char*>(message));
    return false;
  }
  if (tag && __qel_stricmp(found, tag) != 0) {
    error.printf("Tag mis-match, found (\"%s\"), expecting (\"%s\")", found, tag);
    return false;
  }
  if (!decodeValue(message)) {
    error.printf("Failed to parse the value. %s", static_cast<const char*>(message));
    return false;
  }
  return true;
}

// Each helper reads the next property, requires its name to match when tag is non-null, and then
// parses m_value with the matching converter.
bool CReader::read_int(const char* tag, int* value, String& error) {
  return expectPropertyTag(tag, error) && readText_int(m_value, value, error);
}
bool CReader::read_float(const char* tag, float* value, String& error, bool wrap) {
  return expectPropertyTag(tag, error) && readText_float(m_value, value, error, wrap);
}
bool CReader::read_bool(const char* tag, bool* value, String& error) {
  return expectPropertyTag(tag, error) && readText_bool(m_value, value, error);
}
bool CReader::read_cstring(const char* tag, char* value, int size, String& error) {
  return expectPropertyTag(tag, error) && readText_cstring(m_value, value, size, error);
}
bool CReader::read_String(const char* tag, String* value, String& error) {
  return expectPropertyTag(tag, error) && readText_String(m_value, value, error);
}
bool CReader::read_HActor(const char* tag, HActor* value, String& error) {
  return expectPropertyTag(tag, error) && readText_HActor(m_value, value, error);
}
bool CReader::read_CVector(const char* tag, CVector* value, String& error) {
  return expectPropertyTag(tag, error) && readText_CVector(m_value, value, error);
}
bool CReader::read_CEulerAngles(const char* tag, CEulerAngles* value, String& error, bool wrap) {
  return expectPropertyTag(tag, error) && readText_CEulerAngles(m_value, value, error, wrap);
}

// ---- writer --------------------------------------------------------------------

CWriter::~CWriter() {
  // A writer that failed has reported why; only one that was simply left open
  // is a broken caller.
  if (m_nDepth > 0 && !m_bFailed) GTFO("Not all blocks were closed before dying.");
}

// Any check that fails through here makes the writer refuse every later call and exempts it from
// the destructor's open-block check.
bool CWriter::fail(String& error, const char* message) {
  m_bFailed = true;
  error = message;
  return false;
}

// A length of zero or less writes nothing and counts as success, which also covers an empty
// indent.
bool CWriter::put(const char* text, int length) { return length <= 0 || m_pOut->write(text, length) == length; }

bool CWriter::beginBlock(const char* tag, String& error) {
  if (m_bFailed) {
    error = "The stream failed on previous call";
    return false;
  }
  if (!isValidTag(tag)) {
    m_bFailed = true;
    error.printf("Invalid tag (%s).", tag ? tag : "");
    return false;
  }
  if (m_nDepth >= kRWMaxDepth) return fail(error, "Hierarchy is too deep. Please reconsider organization.");
  if (m_bInProperty) return fail(error, "Previous property wasn't closed");
  // text has room for the indent, '<', '>', '\n' and the terminator around a tag of at most
  // kRWMaxTagLength bytes.
  char indent[kRWMaxDepth + 1], text[kRWMaxDepth + kRWMaxTagLength + 8];
  indentation(indent, m_nDepth);
  int n = std::snprintf(text, sizeof text, "%s<%s>\n", indent, tag);
  if (!put(text, n)) return fail(error, "Stream error");
  std::strcpy(m_tags[m_nDepth++], tag);
  return true;
}

bool CWriter::endBlock(String& error) {
  if (m_bFailed) {
    error = "The stream failed on previous call";
    return false;
  }
  if (m_nDepth == 0) return fail(error, "No block to close");
  --m_nDepth;
  char indent[kRWMaxDepth + 1], text[kRWMaxDepth + kRWMaxTagLength + 8];
  indentation(indent, m_nDepth);
  int n = std::snprintf(text, sizeof text, "%s</%s>\n", indent, m_tags[m_nDepth]);
  m_tags[m_nDepth][0] = 0;
  if (!put(text, n)) return fail(error, "Stream error");
  return true;
}

// A property takes a level in m_tags just as a block does, so it needs a free slot; endProperty
// gives the slot back.
COutStream* CWriter::beginProperty(const char* tag, String& error) {
  if (m_bFailed) {
    error = "The stream failed on previous call";
    return nullptr;
  }
  if (m_nDepth >= kRWMaxDepth) {
    fail(error, "Hierarchy too deep. Please reconsider organization");
    return nullptr;
  }
  if (m_bInProperty) {
    fail(error, "Please property was never closed");
    return nullptr;
  }
  if (!isValidTag(tag)) {
    m_bFailed = true;
    error.printf("Invalid tag (%s).", tag ? tag : "");
    return nullptr;
  }
  std::strcpy(m_tags[m_nDepth++], tag);
  m_bInProperty = true;
  m_value.close();
  return &m_value;
}

bool CWriter::endProperty(String& error) {
  if (m_bFailed) {
    error = "The stream failed on previous call";
    return false;
  }
  if (m_nDepth == 0) return fail(error, "No property to end");
  if (!m_bInProperty) return fail(error, "Property was never started");
  --m_nDepth;
  m_bInProperty = false;

  // head has room for the indent twice (before the tag and before the first value line), the tag
  // and the fixed text.
  char indent[kRWMaxDepth + 1], head[kRWMaxDepth * 2 + kRWMaxTagLength + 16];
  indentation(indent, m_nDepth);
  const uint8_t* value = m_value.buffer();
  int length = m_value.length();
  // Readers drop every carriage return: such a value would not read back.
  if (length > 0 && std::memchr(value, '\r', size_t(length))) {
    m_tags[m_nDepth][0] = 0;
    m_value.close();
    return fail(error, "The value holds a carriage return, which tagged text cannot store");
  }
  // A value holding any line break is written across lines. Example at depth 1, tag x, value
  // "a\n": the lines '\tx = <', '\t\ta', '\t\t""' for the empty last line, and '\t>', each ending
  // in '\n'; the reader rebuilds "a\n" from them.
  bool multiLine = length > 0 && std::memchr(value, '\n', size_t(length)) != nullptr;
  int n = std::snprintf(head, sizeof head, multiLine ? "%s%s = <\n\t%s" : "%s%s = ", indent, m_tags[m_nDepth],
                        indent);
  bool ok = put(head, n);

  // An empty value is written as "" on the property's own line.
  if (length == 0) {
    ok = ok && put("\"\"", 2);
  } else {
    std::string encoded;
    int start = 0;
    for (;;) {
      const uint8_t* lineEnd = static_cast<const uint8_t*>(std::memchr(value + start, '\n', size_t(length - start)));
      int stop = lineEnd ? int(lineEnd - value) : length;
      encodeLine(value + start, stop - start, encoded);
      ok = ok && put(encoded.data(), int(encoded.size()));
      if (!lineEnd) break;
      start = stop + 1;
      // Each further value line starts on a new line, one tab deeper than the tag.
      ok = ok && put("\n", 1) && put(indent, m_nDepth) && put("\t", 1);
    }
  }
  if (multiLine) {
    ok = ok && put("\n", 1) && put(indent, m_nDepth) && put(">", 1);
  }
  ok = ok && put("\n", 1);
  // The tag slot is cleared and the buffer closed whether or not the writes succeeded.
  m_tags[m_nDepth][0] = 0;
  m_value.close();
  if (!ok) return fail(error, "Stream error");
  return true;
}

// beginProperty, the converter, endProperty: the property is closed even when
// the converter failed, so the writer's levels stay balanced.
#define WRITE_PROPERTY(converter, value)                 \
  COutStream* out = beginProperty(tag, error);           \
  if (!out) return false;                                \
  bool converted = converter(*out, value, error);        \
  return endProperty(error) && converted

bool CWriter::write_int(const char* tag, int value, String& error) { WRITE_PROPERTY(writeText_int, &value); }
bool CWriter::write_float(const char* tag, float value, String& error) { WRITE_PROPERTY(writeText_float, &value); }
bool CWriter::write_bool(const char* tag, bool value, String& error) { WRITE_PROPERTY(writeText_bool, &value); }
bool CWriter::write_String(const char* tag, const String& value, String& error) {
  WRITE_PROPERTY(writeText_String, &value);
}
bool CWriter::write_CVector(const char* tag, const CVector& value, String& error) {
  WRITE_PROPERTY(writeText_CVector, &value);
}
bool CWriter::write_CEulerAngles(const char* tag, const CEulerAngles& value, String& error) {
  WRITE_PROPERTY(writeText_CEulerAngles, &value);
}
bool CWriter::write_textureStruct(const char* tag, const textureStruct* value, String& error) {
  WRITE_PROPERTY(writeText_textureStruct, value);
}

#undef WRITE_PROPERTY
