/*
 * Tests the tagged-text writer and reader. CWriter emits indented "<tag>" blocks and "name =
 * value" properties, escaping, quoting, or switching to a multi-line "<...>" form as a value
 * needs; CReader peeks, reads, skips and closes those items again. The tests pin the exact output
 * layout, round-trips at several depths, the rules for tags and for the line limit, the wording of
 * every error, the nesting limit, and the fatal report for a writer destroyed with blocks still
 * open.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/memory_stream.h"
#include "core/mathutil.h"
#include "framework/tagged_text.h"
#include "core/vector.h"
#include "host/os/os_fatal.h"

namespace {

// Copies exactly length() bytes, since the buffer is not relied on to end with a NUL.
std::string written(COutStreamMemory& out) {
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
}

// Writes one String property at the given depth of nested blocks "b".
std::string writeString(const char* value, int depth = 0) {
  COutStreamMemory out;
  String error;
  {
    CWriter w(out);
    for (int i = 0; i < depth; ++i) EXPECT_TRUE(w.beginBlock("b", error));
    String s;
    s = value;
    EXPECT_TRUE(w.write_String("v", s, error)) << error;
    for (int i = 0; i < depth; ++i) EXPECT_TRUE(w.endBlock(error));
  }
  return written(out);
}

// The decoded value of the first property of `text`, through beginProperty.
bool decode(const std::string& text, std::string& value, String& error) {
  CInStreamMemory in(text.data(), int(text.size()));
  CReader r(in);
  CInStream* v = r.beginProperty(error);
  if (!v) return false;
  value.clear();
  for (int c; (c = v->getChar()) >= 0;) value += char(c);
  return r.endProperty(error);
}

}  // namespace

// Backslash escapes '<', '>', '=', '"', backslash and tab; leading spaces or an empty value force
// quotes. A newline switches to the "<" block form, one tab deeper than the property. A trailing
// newline adds a quoted empty line so the empty last line survives.
TEST(TaggedText, WriterLayoutIsExact) {
  EXPECT_EQ(writeString("a<b"), "v = a\\<b\n");
  EXPECT_EQ(writeString("  lead"), "v = \"  lead\"\n");
  EXPECT_EQ(writeString(""), "v = \"\"\n");
  EXPECT_EQ(writeString("x\ny", 1), "<b>\n\tv = <\n\t\tx\n\t\ty\n\t>\n</b>\n");
  EXPECT_EQ(writeString("tab\tq\"=\\"), "v = tab\\tq\\\"\\=\\\\\n");
  EXPECT_EQ(writeString("x\n"), "v = <\n\tx\n\t\"\"\n>\n");

  COutStreamMemory out;
  String error;
  CWriter w(out);
  EXPECT_TRUE(w.beginBlock("Name[2]", error));
  EXPECT_TRUE(w.write_int("pos.x", -3, error));
  EXPECT_TRUE(w.write_CEulerAngles("o", CEulerAngles(0.1f, 0.2f, 0.3f), error));
  EXPECT_TRUE(w.endBlock(error));
  // Angles are written in degrees with the constructor's second argument first: 0.2 rad × 57.2958
  // gives 11.4592, then 0.1 gives 5.72958 and 0.3 gives 17.1887.
  EXPECT_EQ(written(out), "<Name[2]>\n\tpos.x = -3\n\to = 11.4592, 5.72958, 17.1887\n</Name[2]>\n");
}

TEST(TaggedText, StringValuesRoundTrip) {
  // Long values too: lines of the 2,048-byte size and beyond, before and
  // after escaping, indented at depth.
  const std::string values[] = {
      "plain", "a<b", "  leading and trailing  ", "", "x\ny", "a>\nb", "say \"hi\" = <ok>", "c:\\dir\\",
      "tab\there", "x\n", "\n\nx", "one\n\n\nthree", "\"quoted\"", " \" ", "back\\slash\\>\n>", "a/b",
      std::string(3000, 'x'), std::string(1500, '<'), std::string(2046, 'y'), std::string(2047, 'y'),
      std::string(2048, 'y'), " " + std::string(2047, 'q') + " ", std::string(1023, '=') + "!",
      "short\n" + std::string(2100, 'm') + "\n" + std::string(1100, '\t') + "\nend",
  };
  // The lengths straddle the reader's 2,048-character line limit. Peeking eTaggedEnd after the
  // closes proves that nothing of the value was left unread.
  for (const std::string& v : values) {
    for (int depth = 0; depth < 3; ++depth) {
      std::string text = writeString(v.c_str(), depth);
      CInStreamMemory in(text.data(), int(text.size()));
      CReader r(in);
      String error;
      for (int i = 0; i < depth; ++i) ASSERT_TRUE(r.beginBlock("b", error)) << text;
      CInStream* value = r.beginProperty(error);
      ASSERT_NE(value, nullptr) << text << error;
      std::string full;
      for (int c; (c = value->getChar()) >= 0;) full += char(c);
      EXPECT_EQ(full, v) << v.size() << " at depth " << depth;
      ASSERT_TRUE(r.endProperty(error));
      for (int i = 0; i < depth; ++i) ASSERT_TRUE(r.endBlock(error)) << error;
      char tag[65];
      EXPECT_EQ(r.peek(tag, error), eTaggedEnd);
    }
  }
}

TEST(TaggedText, TypedValuesRoundTrip) {
  COutStreamMemory out;
  String error;
  {
    CWriter w(out);
    ASSERT_TRUE(w.beginBlock("entity", error));
    EXPECT_TRUE(w.write_int("i", -123456, error));
    EXPECT_TRUE(w.write_float("f", 0.1f, error));
    EXPECT_TRUE(w.write_bool("b", true, error));
    EXPECT_TRUE(w.write_CVector("v", CVector(1.5f, -2.0f, 1e-7f), error));
    EXPECT_TRUE(w.write_CEulerAngles("e", CEulerAngles(0.5f, -1.0f, 2.0f), error));
    String s;
    s = "  name with = sign ";
    EXPECT_TRUE(w.write_String("s", s, error));
    ASSERT_TRUE(w.endBlock(error));
  }
  std::string text = written(out);
  CInStreamMemory in(text.data(), int(text.size()));
  CReader r(in);
  // Block and property tags are matched ignoring case: "ENTITY" opens "entity" and "F" reads "f".
  ASSERT_TRUE(r.beginBlock("ENTITY", error));
  error.empty();
  int i = 0;
  float f = 0;
  bool b = false;
  CVector v(0, 0, 0);
  CEulerAngles e(0, 0, 0);
  String s;
  EXPECT_TRUE(r.read_int("i", &i, error));
  EXPECT_TRUE(r.read_float("F", &f, error));
  EXPECT_TRUE(r.read_bool("b", &b, error));
  EXPECT_TRUE(r.read_CVector("v", &v, error));
  EXPECT_TRUE(r.read_CEulerAngles("e", &e, error));
  EXPECT_TRUE(r.read_String("s", &s, error));
  EXPECT_TRUE(error.isEmpty()) << error;
  EXPECT_EQ(i, -123456);
  EXPECT_FLOAT_EQ(f, 0.1f);
  EXPECT_TRUE(b);
  EXPECT_EQ(v, CVector(1.5f, -2.0f, 1e-7f));
  // The angles only match within a tolerance because they pass through degree text and back.
  EXPECT_NEAR(e.pitch, 0.5f, 1e-5);
  EXPECT_NEAR(e.heading, -1.0f, 1e-5);
  EXPECT_NEAR(e.bank, 2.0f, 1e-5);
  EXPECT_STREQ(s, "  name with = sign ");
  EXPECT_TRUE(r.endBlock(error));
  EXPECT_EQ(r.depth(), 0);
}

// Whitespace and newlines before an item are skipped, and a space may follow '<' or '</' but not
// come before '>'. Tags take letters, '.', '-', '_', '[' and ']' up to 64 characters. A
// 65-character tag is reported as an invalid character rather than a length error.
TEST(TaggedText, TagRulesAndReaderErrors) {
  std::string tag64(64, 't'), tag65(65, 't');
  std::string tooLong(2048, 'x');
  struct Case {
    std::string input;
    int kind;
    const char* tag;       // for kinds 2 to 4
    std::string message;   // for failures
  } cases[] = {
      {"<Name[2]>", eTaggedBlockStart, "Name[2]", ""},
      {"  \n\t< spaced>", eTaggedBlockStart, "spaced", ""},
      {"pos.x = 1", eTaggedProperty, "pos.x", ""},
      {"a-b_c=1", eTaggedProperty, "a-b_c", ""},
      {"</ other>", eTaggedBlockEnd, "other", ""},
      {"</other >", eTaggedInvalid, nullptr, "Invalid character in tag (other )."},
      {tag64 + " = 1", eTaggedProperty, tag64.c_str(), ""},
      {"<abc >", eTaggedInvalid, nullptr, "Invalid character in tag (abc )."},
      {"a/b = 1", eTaggedInvalid, nullptr, "Invalid character in tag (a/b)."},
      {"a$ = 1", eTaggedInvalid, nullptr, "Invalid character in tag (a$)."},
      {tag65 + " = 1", eTaggedInvalid, nullptr, "Invalid character in tag (" + tag65 + ")."},
      {"<>", eTaggedInvalid, nullptr, "No valid tag information found on the line (<>)."},
      {"= 5", eTaggedInvalid, nullptr, "No valid tag information found on the line (=)."},
      {"", eTaggedEnd, nullptr, "End of file"},
      {" \n\t ", eTaggedEnd, nullptr, "End of file"},
      {tooLong, eTaggedTooLong, nullptr, "Line too long. 2048 characters allowed."},
      {std::string(2047, 'x'), eTaggedProperty, nullptr, "x"},   // fits: read as far as the end
  };
  for (const Case& c : cases) {
    CInStreamMemory in(c.input.data(), int(c.input.size()));
    CReader r(in);
    String error;
    // 64 tag characters plus the terminator.
    char tag[65] = "";
    int kind = r.peek(tag, error);
    if (c.kind == eTaggedProperty && !c.tag) {
      // 2,047 characters fill the buffer; the tag check then finds it too long.
      EXPECT_EQ(kind, eTaggedInvalid);
      continue;
    }
    EXPECT_EQ(kind, c.kind) << c.input.substr(0, 80);
    if (c.tag) {
      EXPECT_STREQ(tag, c.tag);
    }
    if (!c.message.empty()) {
      EXPECT_EQ(std::string(error), c.message);
    }
    // peek leaves the stream where it was
    EXPECT_EQ(in.tell(), 0);
  }

  // A default-constructed memory stream is reported as empty, not as an ordinary end of file.
  CInStreamMemory closed;
  CReader r(closed);
  String error;
  char tag[65];
  EXPECT_EQ(r.peek(tag, error), eTaggedEnd);
  EXPECT_STREQ(error, "Stream is empty");
}

// An unescaped quote or tab inside an unquoted value is refused, as is an unknown escape. Running
// out of input before a value, or before a block value's closing '>', is reported as end of file.
TEST(TaggedText, ValueErrors) {
  struct Case {
    const char* input;
    const char* message;
  } cases[] = {
      {"a = x\"y", "Failed to read value for tag \"a\". Unexpected character in value"},
      {"a = x\tq", "Failed to read value for tag \"a\". Unexpected character in value"},
      {"a = x\\qy", "Failed to read value for tag \"a\". Invalid escape character (q)."},
      {"a = ", "Failed to read value for tag \"a\". End of file."},
      {"a = <\nx\ny\n", "Failed to read value for tag \"a\". End of file."},
      {"<b>", "Next thing is not a property"},
  };
  for (const Case& c : cases) {
    std::string value;
    String error;
    EXPECT_FALSE(decode(c.input, value, error)) << c.input;
    EXPECT_STREQ(error, c.message) << c.input;
  }

  // Values a person may write by hand.
  struct Good {
    const char* input;
    const char* value;
  } good[] = {
      {"a =\n\n<block>", "block"},                 // the value comes from the next line that holds anything
      {"a = <  x\n\n   y  \n  z>", "x\nyz"},       // blank lines collapse; the closing line's text joins
      {"a = \"  \"", "  "},
      {"a = trailing\\", "trailing"},
      {"a = \\<\\/\\=\\>", "</=>"},
      {"a = <\nx\\\\>", "x\\"},                      // an escaped backslash before the closing '>'
  };
  for (const Good& g : good) {
    std::string value;
    String error;
    EXPECT_TRUE(decode(g.input, value, error)) << g.input << error;
    EXPECT_EQ(value, g.value) << g.input;
  }
}

TEST(TaggedText, PropertyProtocol) {
  const char text[] = "a = 1\nb = 2\n<c>\n";
  CInStreamMemory in(text, int(sizeof text - 1));
  CReader r(in);
  String error;
  char tag[65];
  // endProperty without a matching beginProperty fails, and peek is refused while a property
  // stream is open.
  EXPECT_FALSE(r.endProperty(error));
  EXPECT_STREQ(error, "Wasn't reading a property");
  ASSERT_NE(r.beginProperty(error), nullptr);
  EXPECT_EQ(r.peek(tag, error), eTaggedPropertyOpen);
  EXPECT_STREQ(error, "Property stream already in use");
  EXPECT_TRUE(r.endProperty(error));

  // The mismatch consumes the "b =" tag but leaves its value unread.
  EXPECT_FALSE(r.expectPropertyTag("x", error));
  EXPECT_STREQ(error, "Tag mis-match, found (\"b\"), expecting (\"x\")");
  // The value of the mismatched property is still in the stream; the next
  // item seen is that value text, then the block.
  int ignored;
  EXPECT_FALSE(r.read_int("c", &ignored, error));
  // read_int prefixes its own message to the peek error, whose "tag" is the leftover value text up
  // to the block.
  EXPECT_STREQ(error, "Parse error. Next item is not a property. Invalid character in tag (2\n<c>).");

  const char two[] = "<one>\n<two>";
  CInStreamMemory in2(two, int(sizeof two - 1));
  CReader r2(in2);
  // A wrong block name still enters the block and returns true; the mismatch is only recorded in
  // error.
  EXPECT_TRUE(r2.beginBlock("other", error));
  EXPECT_STREQ(error, "Expected block 'other' but found block 'one'");
  EXPECT_EQ(r2.peek(tag, error), eTaggedBlockStart);
  EXPECT_EQ(r2.peek(tag, error), eTaggedBlockStart);   // peek twice: same item
  EXPECT_STREQ(tag, "two");

  const char prop[] = "x = 1";
  CInStreamMemory in3(prop, int(sizeof prop - 1));
  CReader r3(in3);
  error.empty();
  // A null name accepts any block, but a property where a block should be fails.
  EXPECT_FALSE(r3.beginBlock(nullptr, error));
  EXPECT_STREQ(error, "Expected block start but instead found 'x'");
}

TEST(TaggedText, SkipAndEndBlockOverNestedBlocks) {
  const char text[] =
      "<outer>\n"
      "\ta = 1\n"
      "\tb = <\n\t\tline\n\t\tmore\n\t>\n"
      "\tc = 3\n"
      "\t<inner>\n\t</inner>\n"
      "</OTHER>\n"     // a block end's tag is not compared
      "after = 5\n"
      "<last>\n\t<deep>\n\t\t<deeper>\n\t\t\tx = 1\n\t\t</deeper>\n\t\ty = 2\n\t</deep>\n\tz = 3\n</last>\n"
      "end = 1\n";
  CInStreamMemory in(text, int(sizeof text - 1));
  CReader r(in);
  String error;
  char tag[65];
  // skip consumes a whole block, nested items included, or a single property; the mismatched end
  // tag does not stop it.
  EXPECT_TRUE(r.skip(error)) << error;
  EXPECT_EQ(r.peek(tag, error), eTaggedProperty);
  EXPECT_STREQ(tag, "after");
  EXPECT_EQ(r.depth(), 0);
  EXPECT_TRUE(r.skip(error));
  ASSERT_TRUE(r.beginBlock("last", error));
  // endBlock skips whatever is left in the block, nested blocks included, before closing it.
  EXPECT_TRUE(r.endBlock(error)) << error;   // skips the nested blocks and z
  int value = 0;
  EXPECT_TRUE(r.read_int("end", &value, error));
  EXPECT_EQ(value, 1);
  // At the end of input there is neither a block nor a property to skip, and no block is open to
  // close.
  EXPECT_FALSE(r.skip(error));
  EXPECT_STREQ(error, "Next item is neither a block start nor a property");
  EXPECT_FALSE(r.endBlock(error));
  EXPECT_STREQ(error, "No block to close");
}

TEST(TaggedText, ReaderRefusesASeventeenthLevel) {
  std::string text;
  for (int i = 0; i < 17; ++i) text += "<b>";
  CInStreamMemory in(text.data(), int(text.size()));
  CReader r(in);
  String error;
  // Sixteen levels are allowed; the seventeenth beginBlock is refused.
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(r.beginBlock("b", error));
  EXPECT_FALSE(r.beginBlock("b", error));
  EXPECT_STREQ(error, "Hierarchy is too deep. Please reconsider organization.");

  // skip over hostile nesting ends with an error, not a deep recursion.
  std::string deep;
  for (int i = 0; i < 10000; ++i) deep += "<b>";
  CInStreamMemory in2(deep.data(), int(deep.size()));
  CReader r2(in2);
  EXPECT_FALSE(r2.skip(error));
}

// After its first failure the writer refuses every later call with the same stale-failure message,
// and it raises no fatal report when destroyed.
TEST(TaggedText, WriterErrors) {
  COutStreamMemory out;
  String error;
  {
    CWriter w(out);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(w.beginBlock("b", error));
    EXPECT_FALSE(w.beginBlock("b", error));
    EXPECT_STREQ(error, "Hierarchy is too deep. Please reconsider organization.");
    EXPECT_FALSE(w.endBlock(error));
    EXPECT_STREQ(error, "The stream failed on previous call");
    EXPECT_EQ(w.beginProperty("p", error), nullptr);
    EXPECT_STREQ(error, "The stream failed on previous call");
  }   // a failed writer has reported its error: no fatal report here

  // Each case uses a fresh writer; the first failure's message is kept, and a later call then gets
  // the stale-failure message.
  struct Case {
    const char* name;
    void (*steps)(CWriter& w, String& error);
    const char* message;
  } cases[] = {
      {"property too deep",
       [](CWriter& w, String& e) {
         for (int i = 0; i < 16; ++i) w.beginBlock("b", e);
         w.beginProperty("p", e);
       },
       "Hierarchy too deep. Please reconsider organization"},
      {"property in property", [](CWriter& w, String& e) { w.beginProperty("p", e); w.beginProperty("q", e); },
       "Please property was never closed"},
      {"block in property", [](CWriter& w, String& e) { w.beginProperty("p", e); w.beginBlock("q", e); },
       "Previous property wasn't closed"},
      {"invalid block tag", [](CWriter& w, String& e) { w.beginBlock("a b", e); }, "Invalid tag (a b)."},
      {"invalid property tag", [](CWriter& w, String& e) { w.beginProperty("a/b", e); }, "Invalid tag (a/b)."},
      {"no block", [](CWriter& w, String& e) { w.endBlock(e); }, "No block to close"},
      {"no property at top", [](CWriter& w, String& e) { w.endProperty(e); }, "No property to end"},
      {"no property in block", [](CWriter& w, String& e) { w.beginBlock("b", e); w.endProperty(e); },
       "Property was never started"},
      {"carriage return in a value",
       [](CWriter& w, String& e) {
         // Only "\n" line breaks can be stored, so a carriage return inside a value fails the
         // writer when the property is closed.
         w.beginProperty("p", e)->printf("line\r\nnext");
         w.endProperty(e);
       },
       "The value holds a carriage return, which tagged text cannot store"},
  };
  for (const Case& c : cases) {
    COutStreamMemory o;
    CWriter w(o);
    String e;
    c.steps(w, e);
    EXPECT_TRUE(w.failed()) << c.name;
    EXPECT_STREQ(e, c.message) << c.name;
    EXPECT_FALSE(w.endBlock(e));
    EXPECT_STREQ(e, "The stream failed on previous call") << c.name;
  }
}

TEST(TaggedText, WriterReportsAStreamThatRefusesBytes) {
  char room[8];
  // An 8-byte fixed buffer: "<b>\n" fits, but the property line after it does not, so the writer
  // reports a stream error and is marked failed.
  COutStreamMemory small(room, sizeof room);
  CWriter w(small);
  String error;
  EXPECT_TRUE(w.beginBlock("b", error));   // 4 bytes fit
  EXPECT_FALSE(w.write_int("value", 12345, error));
  EXPECT_STREQ(error, "Stream error");
  EXPECT_TRUE(w.failed());
}

TEST(TaggedText, WriterLeftOpenIsFatal) {
  auto leaveOpen = [] {
    COutStreamMemory out;
    CWriter w(out);
    String error;
    w.beginBlock("b", error);
  };
  // EXPECT_EXIT runs the lambda in a child process, which must exit with kHostExitFatal when a
  // writer is destroyed with a block still open.
  EXPECT_EXIT(leaveOpen(), ::testing::ExitedWithCode(kHostExitFatal), "Not all blocks were closed before dying.");
}
