// The storage messages the save dialogs show, as the disc's message list
// gives them: a message is shown from its fifth character, so each text
// carries the four-character prefix of its key and the player sees the whole
// sentence, never the key.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "core/memory_stream.h"
#include "core/message_table.h"
#include "platform/storage_device.h"

namespace {

constexpr int kCodes[] = {kStorageCheckNoBlocks, kStorageNoSpace,  kStorageCheckNoFiles, kStorageTooManyFiles,
                          kStorageDamaged,       kStorageAccess,   kStorageCorrupt,      1};

}  // namespace

TEST(StorageTexts, TheDiscGivesEveryStorageMessageWholeWithItsPrefix) {
  namespace fs = std::filesystem;
  const fs::path list = fs::path(GAME_DATA_MANIFEST).parent_path() / "world" / "en" / "msglist.txt";
  std::ifstream in(list, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(text.empty()) << list;
  CInStreamMemory stream(text.data(), int(text.size()));
  ASSERT_TRUE(initMessageFromStream(stream, int(text.size()), "msglist.txt"));
  std::set<std::string> given;   // as shown: from the fifth character
  for (int i = 0; i < messageCount; ++i) {
    const std::string key = tagList[i];
    if (key.rfind("WII:", 0) != 0) continue;
    const std::string message = textList[i];
    EXPECT_EQ(message.rfind("WII:", 0), 0u) << key << " -> " << message;
    if (message.size() > 4) given.insert(message.substr(4));
  }
  EXPECT_EQ(given.size(), 10u) << "every storage message and answer";

  for (int code : kCodes) {
    SCOPED_TRACE(code);
    const std::string shown = getStorageDeviceErrorMessageString(code, 3 * 131072);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(shown[0]))) << shown;
    if (code == kStorageNoSpace || code == kStorageCheckNoBlocks) {
      EXPECT_NE(shown.find("3 blocks"), std::string::npos) << shown;
      bool fromDisc = false;
      for (const std::string& message : given) {
        const size_t slot = message.find("%s");
        fromDisc |= slot != std::string::npos && shown.compare(0, slot, message, 0, slot) == 0;
      }
      EXPECT_TRUE(fromDisc) << shown;
    } else {
      EXPECT_EQ(given.count(shown), 1u) << "not the disc's text: " << shown;
    }
  }
  killMessageTable();
}
