/*
 * Tests the message table that initMessageFromStream loads from text. The text is a six-line
 * header, with the version (which must be 0), the double-byte flag and a quoted font name,
 * followed by lines of quoted key,message pairs with backslash escapes. The loaded keys are
 * sorted, and messageLookup returns the key itself when there is no table or no match. Format
 * errors go through the fatal report, which loadFatal captures as text, and the fixture frees the
 * table after each test. The language and platform code tables are checked as well.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/memory_stream.h"
#include "core/message_table.h"
#include "fatal_trap.h"

namespace {

const char* kHeader =
    "Message list\n"
    "0\n"
    "double-byte flag\n"
    "1\n"
    "font\n"
    "\"Test Font\"\n";

bool load(const std::string& entries) {
  std::string text = kHeader + entries;
  // The stream reads straight over the string's bytes, so text must outlive the stream, as it does
  // within this function.
  CInStreamMemory stream(text.data(), int(text.size()));
  return initMessageFromStream(stream, int(text.size()), "msglist.txt");
}

std::string loadFatal(const std::string& text) {
  return fatalMessageOf([&] {
    CInStreamMemory stream(text.data(), int(text.size()));
    initMessageFromStream(stream, int(text.size()), "msglist.txt");
  });
}

std::string entriesOf(int count) {
  std::string entries;
  for (int i = 0; i < count; ++i) entries += "\"k" + std::to_string(i) + "\",\"m" + std::to_string(i) + "\"\n";
  return entries;
}

class MessageTable : public ::testing::Test {
protected:
  void TearDown() override { killMessageTable(); }
};

}  // namespace

TEST_F(MessageTable, HeaderFieldsAndSortedLookups) {
  // Blank lines and lines of only spaces are skipped, and spaces after the comma are allowed.
  ASSERT_TRUE(load("\"Zebra\", \"Zèbre\"\n"
                   "\n   \n"
                   "\"Apple\",\"Pomme\"\n"
                   "\"Say \\\"hi\\\"\",   \"Dis\\t\\'salut\\'\\\\\\n\"\n"));
  EXPECT_EQ(doubleByteFlag, 1);
  EXPECT_STREQ(doubleByteFont, "Test Font");
  EXPECT_EQ(messageCount, 3);
  // Keys are sorted by byte value: "Apple", then "Say...", then "Zebra".
  EXPECT_STREQ(tagList[0], "Apple");
  EXPECT_STREQ(tagList[2], "Zebra");
  EXPECT_STREQ(messageLookup("Apple"), "Pomme");
  EXPECT_STREQ(messageLookup("Zebra"), "Zèbre");
  EXPECT_STREQ(messageLookup("Say \"hi\""), "Dis\t'salut'\\\n");
  EXPECT_STREQ(messageLookup("apple"), "apple");  // keys compare by bytes
  EXPECT_STREQ(messageLookup("Missing"), "Missing");
  // Each key is followed directly by its message in the one block.
  EXPECT_EQ(tagList[0] + std::strlen(tagList[0]) + 1, textList[0]);
}

TEST_F(MessageTable, NoTableLookupsReturnTheirKeys) {
  EXPECT_STREQ(messageLookup("Anything"), "Anything");
  CInStreamMemory empty("", 0);
  // An empty stream loads nothing: the call returns false and messageCount stays 0.
  EXPECT_FALSE(initMessageFromStream(empty, 0, "msglist.txt"));
  EXPECT_EQ(messageCount, 0);
  EXPECT_STREQ(messageLookup("Anything"), "Anything");
}

TEST_F(MessageTable, AThousandAndTwentyFourEntriesFitOneMoreIsFatal) {
  ASSERT_TRUE(load(entriesOf(1024)));
  EXPECT_EQ(messageCount, 1024);
  EXPECT_STREQ(messageLookup("k1023"), "m1023");
  EXPECT_STREQ(messageLookup("k0"), "m0");
  // 1024 entries is the most the table takes; a 1025th makes the load fatal.
  EXPECT_EQ(loadFatal(kHeader + entriesOf(1025)), "Too many messages in msglist.txt");
}

TEST_F(MessageTable, FormatErrorsAreFatalWithTheirLine) {
  // A version of 1, or one that is not a number, is rejected. A raw tab inside quotes fails on the
  // line where it appears. A newline inside quotes, a missing opening quote or a missing comma
  // fails on the entry's first line. Keys of 1024 bytes or messages of 2048 bytes are too long.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {"x\n1\nx\n0\nx\n\"f\"\n", "Unknown message file version"},
      {"x\nzero\nx\n0\nx\n\"f\"\n", "Unknown message file version"},
      {std::string(kHeader) + "\"a\",\"b\"\n\"raw\ttab\",\"x\"\n", "Error reading message file on line 8"},
      {std::string(kHeader) + "\"a\",\"b\nc\"\n", "Error reading message file on line 7"},
      {std::string(kHeader) + "\"a\",\"unterminated", "Error reading message file on line 7"},
      {std::string(kHeader) + "a\",\"b\"\n", "Error reading message file on line 7"},
      {std::string(kHeader) + "\"a\" \"b\"\n", "Error reading message file on line 7"},
      {std::string(kHeader) + "\"a\\q\",\"b\"\n", "Unknown character excape sequence \\q in message file on line 7"},
      {std::string(kHeader) + "\"" + std::string(1024, 'k') + "\",\"b\"\n", "Message too long on line 7"},
      {std::string(kHeader) + "\"a\",\"" + std::string(2048, 'm') + "\"\n", "Message too long on line 7"},
  };
  for (const auto& c : cases) EXPECT_EQ(loadFatal(c.text), c.message) << c.text.substr(0, 80);

  // The longest texts that fit.
  EXPECT_TRUE(load("\"" + std::string(1023, 'k') + "\",\"" + std::string(2047, 'm') + "\"\n"));
  // The longest lengths that still fit are a 1023-byte key and a 2047-byte message.
  EXPECT_EQ(std::strlen(messageLookup(std::string(1023, 'k').c_str())), 2047u);
}

TEST(Languages, CodesAndCurrentLanguage) {
  const char* codes[] = {"en", "fr", "it", "es", "de", "ja", "pt", "nl",
                         "ko", "cs", "hu", "pl", "ru", "da", "no", "sv"};
  for (int i = 0; i < 16; ++i) EXPECT_STREQ(getLanguageCode(ELanguage(i)), codes[i]);
  EXPECT_STREQ(getLanguageCode(ELanguage(16)), "??");
  EXPECT_STREQ(getLanguageCode(ELanguage(-1)), "??");
  // getCurrentLanguage reports the currentLanguage global.
  EXPECT_EQ(getCurrentLanguage(), currentLanguage);
}

TEST(Platforms, CodesNamesAndInvalidNumbers) {
  const char* codes[] = {"W32", "MAC", "PS2", "XBX", "GCB", "XB2", "PSP", "EDT", "PS3", "WII", "UNX"};
  // Platform numbers start at 1, and unlike languages an out-of-range value such as 0, 12 or -3 is
  // fatal rather than a placeholder.
  for (int i = 1; i <= 11; ++i) EXPECT_STREQ(getPlatformCode(EPlatform(i)), codes[i - 1]);
  EXPECT_STREQ(getPlatformName(ePlatformWII), "Nintendo Wii");
  EXPECT_STREQ(getPlatformName(ePlatformEDT), "Quellmar Engine Editor");
  EXPECT_STREQ(getPlatformName(ePlatformUNX), "Unix");
  for (int bad : {0, 12, -3}) {
    EXPECT_EQ(fatalMessageOf([&] { getPlatformCode(EPlatform(bad)); }), "Unknown platform");
    EXPECT_EQ(fatalMessageOf([&] { getPlatformName(EPlatform(bad)); }), "Unknown platform");
  }
}
