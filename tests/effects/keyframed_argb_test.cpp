/*
 * Tests the keyframed colour track. It covers evaluation clamped to the key range or wrapped
 * around it, reset, the text form written by saveText and read by loadText, and the binary form
 * read by loadBinary. The helpers build a track from initializer keys given as time, then a, r, g,
 * b, and pass text through in-memory streams. Text load failures come back in an error string;
 * binary ones are fatal messages.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/memory_stream.h"
#include "effects/keyframed_argb.h"
#include "effects_test_support.h"

using namespace pyltest;

namespace {

// Keys are added in the order given, earliest first in every call here. Type 1 is evaluated with
// computeLoopOnce and type 2 with computeLoop below.
CKeyFramedARGB track(int type, std::initializer_list<CKeyFramedARGB::SKeyFrame> keys) {
  CKeyFramedARGB t;
  t.type = type;
  for (const auto& k : keys) t.keys.add() = k;
  return t;
}

void expectColor(const CKeyFramedARGB::SColor& c, float a, float r, float g, float b) {
  EXPECT_FLOAT_EQ(c.a, a);
  EXPECT_FLOAT_EQ(c.r, r);
  EXPECT_FLOAT_EQ(c.g, g);
  EXPECT_FLOAT_EQ(c.b, b);
}

std::string textOf(const CKeyFramedARGB& t) {
  COutStreamMemory out;
  t.saveText(out);
  // Copies exactly length() bytes of the written buffer into the string.
  return std::string(reinterpret_cast<const char*>(out.buffer()), size_t(out.length()));
}

bool readText(const std::string& text, CKeyFramedARGB& t, String& error) {
  CInStreamMemory in(text.data(), int(text.size()));
  return t.loadText(in, error);
}

}  // namespace

TEST(KeyFramedARGB, EvaluatesOnceAndLooping) {
  const CKeyFramedARGB once = track(1, {{0, 1, 1, 1, 1}, {1, 0, 0, 0, 0}});
  // Once mode between keys at 0 and 1: t 0.25 gives f 0.25, so each channel falls from 1 to 0.75.
  // Times past either end hold that end's key.
  expectColor(once.computeLoopOnce(0.25f), 0.75f, 0.75f, 0.75f, 0.75f);
  expectColor(once.computeLoopOnce(2.0f), 0, 0, 0, 0);
  expectColor(once.computeLoopOnce(-1.0f), 1, 1, 1, 1);
  // t' = 0.25 lies before the first key: from the last key to the first, f 0.5.
  const CKeyFramedARGB loop = track(2, {{0.5f, 1, 0, 0, 0}, {1.0f, 0, 1, 0, 0}});
  expectColor(loop.computeLoop(1.25f), 0.5f, 0.5f, 0, 0);
  // 1.75 wraps to 0.75, halfway between the keys at 0.5 and 1.0, so alpha and red also meet at
  // 0.5.
  expectColor(loop.computeLoop(1.75f), 0.5f, 0.5f, 0, 0);
  expectColor(loop.computeLoop(0.75f), 0.5f, 0.5f, 0, 0);
  // No period to repeat: the first key.
  expectColor(track(2, {{0, 0.2f, 0.4f, 0.6f, 0.8f}, {0, 1, 1, 1, 1}}).computeLoop(3.0f), 0.2f, 0.4f, 0.6f, 0.8f);
  // An empty track returns zero in every channel.
  expectColor(CKeyFramedARGB().computeLoop(1.0f), 0, 0, 0, 0);
  CKeyFramedARGB r = loop;
  r.reset();
  EXPECT_EQ(r.type, 0);
  EXPECT_EQ(r.keys.n(), 0);
  EXPECT_EQ(loop.getMemorySizeInBytes(), int(sizeof(CKeyFramedARGB)) + 40);
}

TEST(KeyFramedARGB, TextRoundTripAndErrors) {
  const CKeyFramedARGB t = track(2, {{0, 1, 0.5f, 0.25f, 0.125f}, {1.5f, 0, 1, 0.75f, 0.5f}});
  const std::string text = textOf(t);
  // Layout: a version comment line and version 1, then labelled Type and Count lines, then one
  // comma-separated line per key inside the Data braces. Floats print in shortest form, as 0.125.
  EXPECT_EQ(text,
            "// CKeyFramedARGB version\n1\nType\n2\nCount\n2\nData {\n0, 1, 0.5, 0.25, 0.125\n"
            "1.5, 0, 1, 0.75, 0.5\n} Data\n");
  CKeyFramedARGB back;
  String error;
  ASSERT_TRUE(readText(text, back, error)) << static_cast<const char*>(error);
  EXPECT_EQ(back.type, 2);
  ASSERT_EQ(back.keys.n(), 2);
  EXPECT_EQ(back.keys[1].time, 1.5f);
  EXPECT_EQ(back.keys[1].g, 0.75f);

  // Version 2 is refused with its own message naming the number, unlike the failures below.
  EXPECT_FALSE(readText("// CKeyFramedARGB version\n2\nType\n1\nCount\n0\nData {\n} Data\n", back, error));
  EXPECT_STREQ(error, "Invalid CKeyFramedARGB version number 2");
  // Each of these is refused with the same generic message: a key with four values, fewer key
  // lines than Count, a version that is not a number, and a negative count.
  const char* corrupt[] = {
      "// CKeyFramedARGB version\n1\nType\n1\nCount\n1\nData {\n0, 1, 1, 1\n} Data\n",   // four values
      "// CKeyFramedARGB version\n1\nType\n1\nCount\n3\nData {\n0, 1, 1, 1, 1\n} Data\n",  // fewer lines than the count
      "// CKeyFramedARGB version\nx\n",
      "// CKeyFramedARGB version\n1\nType\n1\nCount\n-4\nData {\n} Data\n",
  };
  for (const char* c : corrupt) {
    // Cleared each time so that a message left by the previous case cannot pass the check.
    error = "";
    EXPECT_FALSE(readText(c, back, error)) << c;
    EXPECT_STREQ(error, "Corrupt CKeyFramedARGB") << c;
  }
}

TEST(KeyFramedARGB, BinaryFormAndItsFatalReports) {
  const PybBytes bytes = pybColorTrack(1, {{0, 1, 0, 0, 1}, {2, 0, 1, 1, 0}});
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  CKeyFramedARGB t;
  t.loadBinary(in);
  EXPECT_EQ(t.type, 1);
  ASSERT_EQ(t.keys.n(), 2);
  EXPECT_EQ(t.keys[1].time, 2.0f);
  EXPECT_EQ(t.keys[1].r, 1.0f);
  // The reader stops exactly at the end of the track, leaving nothing unread.
  EXPECT_EQ(in.tell(), int(bytes.size()));

  // The third argument writes a different binary version, which loadBinary reports as fatal rather
  // than returning an error.
  const PybBytes wrong = pybColorTrack(1, {}, 2);
  EXPECT_EQ(fatalMessageOf([&] {
              CInStreamMemory w(wrong.data(), int(wrong.size()));
              CKeyFramedARGB x;
              x.loadBinary(w);
            }),
            "Wrong CKeyFramedARGB binary version");
  PybBytes huge = pybColorTrack(1, {});
  // The test requires only that the fatal message mention colour keys.
  huge[8] = 0xFF, huge[9] = 0xFF, huge[10] = 0xFF, huge[11] = 0x0F;
  EXPECT_NE(fatalMessageOf([&] {
              CInStreamMemory h(huge.data(), int(huge.size()));
              CKeyFramedARGB x;
              x.loadBinary(h);
            }).find("colour keys"),
            std::string::npos);
}
