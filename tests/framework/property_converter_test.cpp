/*
 * Exercises CRWBase's text converters. Each reader takes a property value from an input stream,
 * parses it into a typed field and reports failure through a String error; each writer puts a
 * field back out as text. A reader uses only the first line of its value. The int, float, string,
 * vector and actor-handle readers leave the field unchanged when they fail. The vector and
 * Euler-angle writers replace a NaN with zeros and set the error but still return true. Actor
 * names resolve through the live game object's actor list, while texture names and text-depot tags
 * round-trip as plain text.
 */
#include <gtest/gtest.h>

#include "core/string_utils.h"
#include "framework/actor.h"
#include "framework/game_base.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/mathutil.h"
#include "core/memory_stream.h"
#include "framework/property_converter.h"
#include "render/texture.h"
#include "framework/text_depot.h"
#include "core/vector.h"

namespace {

// What a writing converter produced.
std::string text(COutStreamMemory& out) { return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length())); }

// A decoded value to read from.
struct Value {
  // The stream's length is strlen, so the terminating zero is not part of the value.
  explicit Value(const char* s) : in(s, int(std::strlen(s))) {}
  CInStreamMemory in;
};

std::string floatText(float f) {
  COutStreamMemory out;
  String error;
  // EXPECT marks a failed write but still returns whatever text was produced.
  EXPECT_TRUE(CRWBase::writeText_float(out, &f, error));
  return text(out);
}

}  // namespace

TEST(PropertyConverters, FloatForm) {
  // Minus zero prints as "0". Very small and very large values use exponent form with six
  // significant digits, so 123456789 becomes 1.23457e+08.
  EXPECT_EQ(floatText(-0.0f), "0");
  EXPECT_EQ(floatText(1e-7f), "1e-07");
  EXPECT_EQ(floatText(123456789.0f), "1.23457e+08");
  EXPECT_EQ(floatText(0.5f), "0.5");
  EXPECT_EQ(floatText(-2.25f), "-2.25");
}

TEST(PropertyConverters, IntegersAndBools) {
  String error;
  int i = 7;
  {
    // Leading spaces are skipped and parsing stops at the first non-digit, so the trailing word is
    // ignored.
    Value v("  -42 trailing");
    EXPECT_TRUE(CRWBase::readText_int(v.in, &i, error));
    EXPECT_EQ(i, -42);
  }
  struct Bad {
    const char* text;
    const char* message;
  } bad[] = {
      {"", "Failed to parse input string"},      // an empty value
      {"abc", "Failed to parse input string"},
      {"\n5", "Failed to read from input stream"},  // an empty first line
  };
  for (const Bad& b : bad) {
    Value v(b.text);
    // i is reset to 7 for each case so the final check proves the failed read left it alone.
    i = 7;
    error.empty();
    EXPECT_FALSE(CRWBase::readText_int(v.in, &i, error)) << b.text;
    EXPECT_STREQ(error, b.message) << b.text;
    EXPECT_EQ(i, 7);
  }
  unsigned u = 0;
  // The largest 32-bit unsigned value reads without overflow.
  Value big("4294967295");
  EXPECT_TRUE(CRWBase::readText_unsigned(big.in, &u, error));
  EXPECT_EQ(u, 4294967295u);

  struct BoolCase {
    const char* text;
    bool value;
  } bools[] = {{"1", true}, {"2", true}, {"0", false}, {"-1", false}};
  for (const BoolCase& c : bools) {
    Value v(c.text);
    bool b = !c.value;
    EXPECT_TRUE(CRWBase::readText_bool(v.in, &b, error));
    EXPECT_EQ(b, c.value) << c.text;
  }
  COutStreamMemory out;
  bool t = true;
  int n = -5;
  CRWBase::writeText_bool(out, &t, error);
  CRWBase::writeText_int(out, &n, error);
  // The writers append with no separator: true gives "1" and -5 gives "-5".
  EXPECT_EQ(text(out), "1-5");
}

TEST(PropertyConverters, FloatReading) {
  String error;
  float f = 1.0f;
  Value v("4");
  // The last argument wraps the angle by 2π. Since 4 exceeds π, it becomes 4 - 2π ≈ -2.28.
  EXPECT_TRUE(CRWBase::readText_float(v.in, &f, error, true));
  EXPECT_FLOAT_EQ(f, 4.0f - kTwoPi);
  Value bad("x");
  f = 1.0f;
  EXPECT_FALSE(CRWBase::readText_float(bad.in, &f, error));
  // A non-number fails here with a read error, whereas the int reader reported a parse error for
  // "abc".
  EXPECT_STREQ(error, "Failed to read from input stream");
  EXPECT_EQ(f, 1.0f);
}

TEST(PropertyConverters, Texts) {
  String error;
  String s;
  s = "old";
  Value empty("");
  // An empty value is accepted and clears the old text.
  EXPECT_TRUE(CRWBase::readText_String(empty.in, &s, error));
  EXPECT_TRUE(s.isEmpty());

  char buffer[16];
  std::strcpy(buffer, "keep");
  Value fifteen("123456789012345");
  // Fifteen characters plus the terminator fill the 16-byte buffer. Sixteen characters are
  // rejected and the buffer is left as it was.
  EXPECT_TRUE(CRWBase::readText_cstring(fifteen.in, buffer, 16, error));
  EXPECT_STREQ(buffer, "123456789012345");
  std::strcpy(buffer, "keep");
  Value sixteen("1234567890123456");
  EXPECT_FALSE(CRWBase::readText_cstring(sixteen.in, buffer, 16, error));
  EXPECT_STREQ(error, "Input value is too long. 16 characters allowed");
  EXPECT_STREQ(buffer, "keep");

  COutStreamMemory out;
  EXPECT_FALSE(CRWBase::writeText_cstring(out, nullptr, error));
  EXPECT_STREQ(error, "NULL string");

  // Only the first line of a value is its text.
  Value twoLines("first\nsecond");
  EXPECT_TRUE(CRWBase::readText_String(twoLines.in, &s, error));
  EXPECT_STREQ(s, "first");
}

TEST(PropertyConverters, Vectors) {
  String error;
  COutStreamMemory out;
  CVector v(1.5f, -0.0f, 1e-7f);
  EXPECT_TRUE(CRWBase::writeText_CVector(out, &v, error));
  // Components are separated by ", ", minus zero prints as 0 and 1e-7 uses exponent form.
  EXPECT_EQ(text(out), "1.5, 0, 1e-07");
  EXPECT_TRUE(error.isEmpty());

  COutStreamMemory nanOut;
  CVector bad(1.0f, std::numeric_limits<float>::quiet_NaN(), 2.0f);
  // The write still succeeds: all three components become zero and the error is set.
  EXPECT_TRUE(CRWBase::writeText_CVector(nanOut, &bad, error));
  EXPECT_EQ(text(nanOut), "0, 0, 0");
  EXPECT_STREQ(error, "Invalid vector - slammed to zero");

  CVector r(9.0f, 9.0f, 9.0f);
  Value good(" 1, 2.5,-3 extra");
  // Leading spaces, a missing space after a comma and trailing text are all accepted.
  EXPECT_TRUE(CRWBase::readText_CVector(good.in, &r, error));
  EXPECT_EQ(r, CVector(1.0f, 2.5f, -3.0f));
  Value two("1, 2");
  EXPECT_FALSE(CRWBase::readText_CVector(two.in, &r, error));
  EXPECT_STREQ(error, "Failed to read from input stream");
  Value inf("1, inf, 2");
  // "inf" parses, but the result is rejected and r keeps the values from the last good read.
  EXPECT_FALSE(CRWBase::readText_CVector(inf.in, &r, error));
  EXPECT_STREQ(error, "Invalid vector");
  EXPECT_EQ(r, CVector(1.0f, 2.5f, -3.0f));
}

TEST(PropertyConverters, EulerAngles) {
  String error;
  COutStreamMemory out;
  CEulerAngles a(0.1f, 0.2f, 0.3f);   // pitch, heading, bank
  // In degrees: heading 0.2 rad is 11.4592, pitch 0.1 rad is 5.72958 and bank 0.3 rad is 17.1887.
  EXPECT_TRUE(CRWBase::writeText_CEulerAngles(out, &a, error));
  EXPECT_EQ(text(out), "11.4592, 5.72958, 17.1887");   // heading, pitch, bank in degrees

  CEulerAngles r(1.0f, 1.0f, 1.0f);
  Value right("90, 0, 0");
  // The text order is heading, pitch, bank in degrees, so 90 becomes a heading of π/2.
  EXPECT_TRUE(CRWBase::readText_CEulerAngles(right.in, &r, error));
  EXPECT_NEAR(r.heading, kHalfPi, 1e-6);
  EXPECT_EQ(r.pitch, 0.0f);
  EXPECT_EQ(r.bank, 0.0f);

  Value wrapped("270, 0, -540");
  // With wrapping, 270 becomes -90° and -540 becomes 180° or -180°, so bank is checked by its
  // magnitude.
  EXPECT_TRUE(CRWBase::readText_CEulerAngles(wrapped.in, &r, error, true));
  EXPECT_NEAR(r.heading, -kHalfPi, 1e-5);
  EXPECT_NEAR(std::fabs(r.bank), kPi, 1e-5);

  // The record is written before it is checked.
  Value huge("1e39, 0, 0");
  EXPECT_FALSE(CRWBase::readText_CEulerAngles(huge.in, &r, error));
  EXPECT_STREQ(error, "Invalid Euler Angles");
  // 1e39 is beyond float range, so the stored heading is infinite.
  EXPECT_TRUE(std::isinf(r.heading));

  COutStreamMemory zeroOut;
  CEulerAngles bad(0.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f);
  // A NaN pitch makes all three components print as zero, with the error set and true returned.
  EXPECT_TRUE(CRWBase::writeText_CEulerAngles(zeroOut, &bad, error));
  EXPECT_EQ(text(zeroOut), "0, 0, 0");
  EXPECT_STREQ(error, "Invalid Euler Angles - slammed to zero");
}

namespace {
class OneActorGame : public CGameBase {
public:
  // The handle readers reach actors through the game object, so the test needs one with bob
  // registered.
  OneActorGame() { addActorToList(&bob); }   // found by name through the game's index
  CActor bob;
};
}  // namespace

TEST(PropertyConverters, ActorHandlesThroughTheGameObject) {
  OneActorGame game;
  std::strcpy(game.bob.name, "Bob");
  String error;
  HActor handle;

  Value bob("bob");
  // The name lookup ignores case: "bob" finds the actor, and writing the handle gives the stored
  // "Bob".
  EXPECT_TRUE(CRWBase::readText_HActor(bob.in, &handle, error));
  EXPECT_EQ(handle.ptr(), &game.bob);
  COutStreamMemory out;
  EXPECT_TRUE(CRWBase::writeText_HActor(out, &handle, error));
  EXPECT_EQ(text(out), "Bob");

  Value alice("Alice");
  // An unknown name fails with that name in the message and leaves the handle as it was.
  EXPECT_FALSE(CRWBase::readText_HActor(alice.in, &handle, error));
  EXPECT_STREQ(error, "Failed to find actor (Alice)");
  EXPECT_EQ(handle.ptr(), &game.bob);
  Value none("");
  // An empty value clears the handle, and a null handle writes empty text.
  EXPECT_TRUE(CRWBase::readText_HActor(none.in, &handle, error));
  EXPECT_EQ(handle.ptr(), nullptr);
  COutStreamMemory empty;
  EXPECT_TRUE(CRWBase::writeText_HActor(empty, &handle, error));
  EXPECT_EQ(text(empty), "");
}

TEST(PropertyConverters, TextureNamesAndTextTags) {
  String error;
  std::string longName(256, 'a');
  Value tooLong(longName.c_str());
  // A 256-character name is rejected even with a null texture pointer, so no texture is touched.
  EXPECT_FALSE(CRWBase::readText_textureStruct(tooLong.in, nullptr, error));
  EXPECT_STREQ(error, "Filename is too long to be stored as a texture name");
  // The longest name that fits goes into the texture cache's handle, which
  // forgets the slot it last found.
  textureStruct texture;
  // The slot is preset to 7 so that the reset to 0 is visible.
  texture.slot = 7;
  // 255 characters is the longest name accepted.
  std::string longest(255, 'b');
  Value fits(longest.c_str());
  EXPECT_TRUE(CRWBase::readText_textureStruct(fits.in, &texture, error));
  EXPECT_EQ(std::string(texture.name), longest);
  EXPECT_EQ(texture.slot, 0);
  COutStreamMemory named;
  EXPECT_TRUE(CRWBase::writeText_textureStruct(named, &texture, error));
  EXPECT_EQ(text(named), longest);

  CTextDepotTag tag;
  Value hello("hello");
  // An unknown tag keeps its name and gets placeholder text; importing an empty FastString then
  // clears that text.
  EXPECT_TRUE(CRWBase::readText_CTextDepotTag(hello.in, &tag, error));
  EXPECT_STREQ(tag.getTag(), "hello");
  EXPECT_STREQ(tag.text, "[[Unknown tag 'hello']]");
  COutStreamMemory out;
  EXPECT_TRUE(CRWBase::writeText_CTextDepotTag(out, &tag, error));
  EXPECT_EQ(text(out), "hello");
  tag.importTextForTag(FastString());
  EXPECT_TRUE(tag.text.isEmpty());
}
