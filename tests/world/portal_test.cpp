// The world file's version header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "tools/world_writer.h"
#include "world/portal.h"

TEST(WorldHeader, EachWrongVersionGivesItsMessage) {
  const char* messages[9] = {
      "Wrong .BST version 134, current version is 133.",
      "Wrong Texture version 8, current version is 7",
      "Wrong Material version 393243, current version is 393242",
      "Wrong mesh version 3, current version is 2",
      "Wrong render packet version 10, current version is 9",
      "Wrong breaker version 12, current version is 11",
      "Wrong breaker properties version 4, current version is 3",
      "Wrong event version 2, current version is 1",
      "Wrong light properties version 44, current version is 43",
  };
  for (int i = 0; i < 9; ++i) {
    SWorldHeader header;
    header.versions[i] += 1;
    if (i + 1 < 9) header.versions[i + 1] = -5;   // only the first mismatch is reported
    std::vector<uint8_t> bytes;
    writeWorldHeader(bytes, header);
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    String error;
    EXPECT_FALSE(CPortalSet::loadVersionHeaderBinary(in, error, EPlatform(0)));
    EXPECT_EQ(std::string(error), messages[i]);
  }
}

TEST(WorldHeader, RightVersionsPassAndACutHeaderFails) {
  std::vector<uint8_t> bytes;
  writeWorldHeader(bytes);
  EXPECT_EQ(bytes.size(), 36u);
  CInStreamMemory in(bytes.data(), int(bytes.size()));
  String error;
  EXPECT_TRUE(CPortalSet::loadVersionHeaderBinary(in, error, EPlatform(0)));
  EXPECT_EQ(in.tell(), 36);
  CInStreamMemory cut(bytes.data(), 35);
  EXPECT_FALSE(CPortalSet::loadVersionHeaderBinary(cut, error, EPlatform(0)));
  EXPECT_EQ(std::string(error), "World file header cut short");
}
