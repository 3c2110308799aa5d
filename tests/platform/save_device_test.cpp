#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "core/heap.h"
#include "core/memory_stream.h"
#include "core/message_table.h"
#include "platform/save_test_root.h"
#include "platform/storage_device.h"
#include "tools/save_banner_writer.h"
#include "tools/tga_writer.h"

namespace {

constexpr int kSaveBytes = 2580;
// The title the built banner must carry in English. The Spanish title is checked in the banner
// test.
const std::u16string kTitle = u"Stagelight\u2122: The Long Night";

std::vector<uint8_t> pattern(int size, int seed) {
  std::vector<uint8_t> out(static_cast<size_t>(size));
  for (int i = 0; i < size; ++i) out[size_t(i)] = uint8_t(i * 11 + seed);
  return out;
}

// Installed as gIsNorthAmericanBuildHook, it makes the banner name the studio instead of the
// European company.
bool northAmerica() { return true; }

class StorageDevice : public SaveRoot {
protected:
  // The hook, language and message table are global, so they are reset before SaveRoot's own
  // teardown.
  void TearDown() override {
    gIsNorthAmericanBuildHook = nullptr;
    currentLanguage = eLanguageEnglish;
    killMessageTable();
    SaveRoot::TearDown();
  }
  // Saves data under name on device 0 with a fixed description and a default icon. When out is
  // given it receives the info after the call, which for an empty name holds the generated file
  // name.
  int saveAs(const char* name, const std::vector<uint8_t>& data, SConsoleFileInfo* out = nullptr) {
    SConsoleFileInfo info{};
    std::strcpy(info.fileName, name);
    std::strcpy(info.description, "Chapter 1");
    info.fileSize = int(data.size());
    SConsoleFileIcon icon;
    int result = createStorageDeviceFileBegin(0, info, icon, data.data(), 0);
    if (out) *out = info;
    return result;
  }
  // Loads size bytes from offset 0. The begin call's result goes through result, and the bytes
  // read are returned.
  std::vector<uint8_t> load(const char* name, int size, int* result) {
    std::vector<uint8_t> back(static_cast<size_t>(size));
    *result = loadStorageDeviceFileBegin(0, name, back.data(), 0, size, 0);
    return back;
  }
};

TEST_F(StorageDevice, PollAndFileSizes) {
  pollStorageDevices(true);
  EXPECT_EQ(gStorageDeviceCount, 1);
  EXPECT_EQ(gStorageDeviceList[0].id, 0);
  // 2580 save bytes take 16384 on the device, and the banner's size takes 32768.
  EXPECT_EQ(getStorageDeviceFileSize(0, kSaveBytes, nullptr), 16384);
  EXPECT_EQ(getStorageDeviceFileSize(0, kBannerFileSize, nullptr), 32768);
}

// Codes -3 and -12 give the no-space text with a block count: 200000 gives "2 blocks" and 100000
// the singular "1 block". Codes -11 and -13 share a text, and unlisted codes give "Unknown error".
TEST_F(StorageDevice, MessagesByCode) {
  const std::string space = "There is not enough available space in Wii system memory. ";
  EXPECT_EQ(getStorageDeviceErrorMessageString(-3, 200000),
            space + "Create 2 blocks of free space either by moving data to an SD Card or deleting data in the Wii "
                    "console's Data Management Screen.");
  EXPECT_NE(std::strstr(getStorageDeviceErrorMessageString(-12, 100000), "Create 1 block of free"), nullptr);
  EXPECT_EQ(getStorageDeviceErrorMessageString(-11, 0),
            space + "Either move data to an SD Card or delete data in the Wii console's Data Management Screen.");
  EXPECT_STREQ(getStorageDeviceErrorMessageString(-13, 0), getStorageDeviceErrorMessageString(-11, 0));
  EXPECT_STREQ(getStorageDeviceErrorMessageString(-7, 0), "This file cannot be used because the data is corrupted.");
  EXPECT_EQ(std::strncmp(getStorageDeviceErrorMessageString(-8, 0), "The Wii system memory has been damaged.", 39), 0);
  EXPECT_EQ(std::strncmp(getStorageDeviceErrorMessageString(-6, 0), "Could not access Wii system memory.", 35), 0);
  for (int code : {0, 1, -1, -9, -100}) EXPECT_STREQ(getStorageDeviceErrorMessageString(code, 0), "Unknown error");
}

TEST_F(StorageDevice, TranslatedMessagesAreFormattedOnlyWithTheExpectedConversion) {
  std::string longText(500, 'x');
  // Each line pairs an English text with its translation, and the texts carry a "WII:" prefix that
  // is not shown.
  std::string list =
      "Message list\n0\nflag\n0\nfont\n\"Font\"\n"
      "\"WII:%d blocks\", \"WII:%d %n%s\"\n"
      "\"WII:Could not access Wii system memory. Refer to the Wii Operations Manual for details.\", \"ab\"\n"
      "\"WII:There is not enough available space in Wii system memory. Create %s of free space either by moving "
      "data to an SD Card or deleting data in the Wii console's Data Management Screen.\", \"WII:Libre %s ya.\"\n"
      "\"WII:The Wii system memory has been damaged. Refer to the Wii Operations Manual for further "
      "instructions.\", \"WII:" + longText + "\"\n"
      "\"WII:This file cannot be used because the data is corrupted.\", \"WII:100% %s corrupt\"\n";
  CInStreamMemory stream(list.data(), int(list.size()));
  ASSERT_TRUE(initMessageFromStream(stream, int(list.size()), "msglist.txt"));
  // "%d %n%s" is no plain "%d": shown as it stands.
  EXPECT_STREQ(getStorageDeviceErrorMessageString(-3, 300000), "Libre %d %n%s ya.");
  // The translation's text comes back as it stands.
  EXPECT_STREQ(getStorageDeviceErrorMessageString(-7, 0), "100% %s corrupt");
  EXPECT_STREQ(getStorageDeviceErrorMessageString(-6, 0), "");  // shorter than the prefix
  // The 500-character translation is cut to the message buffer, one byte being kept for the
  // terminator.
  EXPECT_EQ(std::strlen(getStorageDeviceErrorMessageString(-8, 0)), size_t(kStorageMessageSize - 1));
}

TEST_F(StorageDevice, SaveWritesFileAndBannerAndLoadsBack) {
  std::vector<uint8_t> data = pattern(kSaveBytes, 1);
  SConsoleFileInfo info;
  // An empty name makes the save generate a 7-character name from capital letters, digits and '-'.
  ASSERT_EQ(saveAs("", data, &info), 0);
  ASSERT_EQ(std::strlen(info.fileName), 7u);
  EXPECT_EQ(std::strspn(info.fileName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-"), 7u);
  EXPECT_TRUE(exists(info.fileName));
  // With no pictures loaded and no hook, the banner has no images and the European company.
  EXPECT_EQ(bytes(kBannerFileName), buildSaveBanner(kTitle, u"Stagelight Europe", nullptr, nullptr));
  int progress = 5;
  // After a completed save or load, storageDeviceFileProcess returns 1.
  EXPECT_EQ(storageDeviceFileProcess(&progress), 1);
  int result;
  EXPECT_EQ(load(info.fileName, kSaveBytes, &result), data);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(storageDeviceFileProcess(&progress), 1);
  EXPECT_TRUE(doesStorageDeviceFileExist(info.fileName));
  EXPECT_FALSE(doesStorageDeviceFileExist("MISSING"));
  // A name reaching outside the save root counts as absent.
  EXPECT_FALSE(doesStorageDeviceFileExist("../MISSING"));
  hostNANDInjectFailure(eNANDHostOpOpen, kNANDResultDamaged);
  EXPECT_TRUE(doesStorageDeviceFileExist("MISSING"));  // it may be there
}

TEST_F(StorageDevice, BannerCarriesPicturesTitleAndCompany) {
  std::vector<uint8_t> banner = pattern(kWiiSaveBannerTextureSize, 2);
  std::vector<uint8_t> icon = pattern(kWiiSaveIconTextureSize, 3);
  // The banners compared below must embed these exact bytes, so the globals are filled directly.
  gWiiSaveBannerTexture = static_cast<uint8_t*>(ourMalloc2(kWiiSaveBannerTextureSize));
  gWiiSaveIconTexture = static_cast<uint8_t*>(ourMalloc2(kWiiSaveIconTextureSize));
  std::memcpy(gWiiSaveBannerTexture, banner.data(), banner.size());
  std::memcpy(gWiiSaveIconTexture, icon.data(), icon.size());
  gIsNorthAmericanBuildHook = northAmerica;
  ASSERT_TRUE(createBannerFile(false));
  EXPECT_EQ(bytes(kBannerFileName), buildSaveBanner(kTitle, u"Stagelight Studios", &banner, &icon));
  currentLanguage = eLanguageSpanish;
  gIsNorthAmericanBuildHook = nullptr;
  // Spanish picks the translated title, and without the hook the company goes back to the European
  // one.
  ASSERT_TRUE(createBannerFile(true));
  EXPECT_EQ(bytes(kBannerFileName),
            buildSaveBanner(u"Stagelight\u2122: La Noche Larga", u"Stagelight Europe", &banner, &icon));
}

TEST_F(StorageDevice, ExistingBannerIsKeptUnlessOverwritten) {
  // Without overwrite, an existing banner is left alone, byte for byte, even the flipped byte at
  // 200.
  ASSERT_TRUE(createBannerFile(false));
  std::vector<uint8_t> marked = bytes(kBannerFileName);
  marked[200] ^= 1;
  store(kBannerFileName, marked);
  EXPECT_TRUE(createBannerFile(false));
  EXPECT_EQ(bytes(kBannerFileName), marked);
  hostNANDSetQuota(2, 1);  // full: an overwrite needs no space check
  EXPECT_TRUE(createBannerFile(true));
  EXPECT_EQ(bytes(kBannerFileName), buildSaveBanner(kTitle, u"Stagelight Europe", nullptr, nullptr));
  // Once the banner is gone and the second quota value is 0, creating it fails with -11 and leaves
  // no file behind.
  ASSERT_EQ(NANDDelete(kBannerFileName), 0);
  hostNANDSetQuota(2, 0);
  EXPECT_FALSE(createBannerFile(false));
  EXPECT_EQ(nGetLastNANDErrorCode(), -11);
  EXPECT_FALSE(exists(kBannerFileName));
}

TEST_F(StorageDevice, FailedSaveDeletesOnlyABannerItMade) {
  std::vector<uint8_t> data = pattern(kSaveBytes, 4);
  // The banner's write fails after this save made the file: it goes.
  hostNANDInjectFailure(eNANDHostOpWrite, kNANDResultAccess, 2);  // header, data, banner
  // The save fails with kStorageAccess, and the banner it had just made is removed.
  EXPECT_EQ(saveAs("GAME4.SAV", data), kStorageAccess);
  EXPECT_FALSE(exists(kBannerFileName));
  // A banner that was there stays when a later save fails.
  ASSERT_EQ(saveAs("GAME4.SAV", data), 0);
  std::vector<uint8_t> banner = bytes(kBannerFileName);
  hostNANDInjectFailure(eNANDHostOpWrite, kNANDResultDamaged);
  EXPECT_EQ(saveAs("GAME4.SAV", pattern(kSaveBytes, 5)), kStorageDamaged);
  EXPECT_EQ(bytes(kBannerFileName), banner);
  // So does one the host could not look up: it may well be there.
  hostNANDInjectErrno(eNANDHostOpOpen, EACCES);
  hostNANDInjectFailure(eNANDHostOpWrite, kNANDResultDamaged);
  EXPECT_EQ(saveAs("GAME4.SAV", pattern(kSaveBytes, 5)), kStorageDamaged);
  EXPECT_EQ(bytes(kBannerFileName), banner);
  int result;
  // After all three failures, the first successful save still loads intact.
  EXPECT_EQ(load("GAME4.SAV", kSaveBytes, &result), data);
  EXPECT_EQ(result, 0);
}

TEST_F(StorageDevice, InterruptedSaveLeavesThePreviousSave) {
  std::vector<uint8_t> data = pattern(kSaveBytes, 6);
  ASSERT_EQ(saveAs("GAME4.SAV", data), 0);
  // The crash comes before the new save replaces the old one, so after a remount the first data
  // and the banner remain.
  hostNANDInjectCrashBeforeRename();
  EXPECT_EQ(saveAs("GAME4.SAV", pattern(kSaveBytes, 7)), kStorageAccess);
  ASSERT_TRUE(hostNANDMount(root_.c_str()));
  int result;
  EXPECT_EQ(load("GAME4.SAV", kSaveBytes, &result), data);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(exists(kBannerFileName));
}

TEST_F(StorageDevice, RetryAfterAnyInterruptedFirstSaveWritesTheWholeHeader) {
  // A first save cut off at each step in turn (the open, write or close of the
  // header, the data and the banner, or a power cut before the header's file
  // is complete), then the same save again: it must carry its texts.
  struct Cut {
    ENANDHostOp op;
    int skip;
  };
  // Four operations with skip counts 0 to 4 give 20 cut points, plus the power cut: 21 runs in
  // all.
  std::vector<Cut> cuts;
  for (ENANDHostOp op : {eNANDHostOpOpen, eNANDHostOpWrite, eNANDHostOpClose, eNANDHostOpRead})
    for (int skip = 0; skip < 5; ++skip) cuts.push_back({op, skip});
  cuts.push_back({eNANDHostOpCount, 0});  // the power cut before the rename
  std::vector<uint8_t> data = pattern(kSaveBytes, 12);
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(testing::Message() << "op " << int(cut.op) << " skip " << cut.skip);
    // Each run starts with no save and no banner. Errors are ignored because the files may not
    // exist.
    NANDDelete("GAME4.SAV");
    NANDDelete(kBannerFileName);
    ASSERT_TRUE(hostNANDMount(root_.c_str()));
    SConsoleFileInfo info{};
    std::strcpy(info.fileName, "GAME4.SAV");
    std::strcpy(info.description, "Chapter 1");
    std::strcpy(info.extraText1, "First");
    std::strcpy(info.extraText2, "Second");
    info.fileSize = kSaveBytes;
    SConsoleFileIcon icon;
    icon.data[0] = 0xA5;
    if (cut.op == eNANDHostOpCount)
      hostNANDInjectCrashBeforeRename();
    else
      hostNANDInjectFailure(cut.op, kNANDResultAccess, cut.skip);
    // The result of the cut save is not checked: depending on the cut, it may fail or succeed.
    createStorageDeviceFileBegin(0, info, icon, data.data(), 0);
    // Injections are cleared and the root remounted, so the retry runs on a clean host over
    // whatever the cut left.
    hostNANDClearInjections();
    ASSERT_TRUE(hostNANDMount(root_.c_str()));
    ASSERT_EQ(createStorageDeviceFileBegin(0, info, icon, data.data(), 0), 0);

    std::vector<uint8_t> file = bytes("GAME4.SAV");
    // Header layout: first extra text at 0 and second at 32, icon data from 64, the data size
    // big-endian at kFileHeaderDataSize, and the description at kFileHeaderDescription.
    ASSERT_GE(file.size(), size_t(kFileHeaderSize + kSaveBytes));
    EXPECT_STREQ(reinterpret_cast<const char*>(&file[0]), "First");
    EXPECT_STREQ(reinterpret_cast<const char*>(&file[32]), "Second");
    EXPECT_EQ(file[64], 0xA5);
    EXPECT_EQ(big32(file, kFileHeaderDataSize), uint32_t(kSaveBytes));
    EXPECT_STREQ(reinterpret_cast<const char*>(&file[kFileHeaderDescription]), "Chapter 1");
    int result;
    EXPECT_EQ(load("GAME4.SAV", kSaveBytes, &result), data);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(exists(kBannerFileName));
  }
}

TEST_F(StorageDevice, SaveWithoutRoomReportsIt) {
  // A first quota value of 8192 with a second of 0 gives kStorageTooManyFiles. 0 and 64 give
  // kStorageNoSpace, and neither save leaves a file or banner behind.
  hostNANDSetQuota(8192, 0);
  EXPECT_EQ(saveAs("GAME4.SAV", pattern(kSaveBytes, 8)), kStorageTooManyFiles);
  EXPECT_FALSE(exists("GAME4.SAV"));
  hostNANDSetQuota(0, 64);
  EXPECT_EQ(saveAs("GAME4.SAV", pattern(kSaveBytes, 8)), kStorageNoSpace);
  EXPECT_FALSE(exists(kBannerFileName));
}

// The host's file system refusing a save's write: a full disk is the
// not-enough-space code, anything else an access error, and the banner's
// rewrite keeps the code too; the previous save stays readable.
TEST_F(StorageDevice, HostRefusalsReachTheSaveAsTheirCodes) {
  const std::vector<uint8_t> data = pattern(kSaveBytes, 9);
  ASSERT_EQ(saveAs("GAME4.SAV", data), 0);
  const struct {
    int error;
    int32_t raw;
    int code;
  } cases[] = {{ENOSPC, kNANDResultMaxBlocks, kStorageNoSpace}, {EROFS, kNANDResultAccess, kStorageAccess}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    hostNANDInjectErrno(eNANDHostOpWrite, c.error);
    EXPECT_EQ(saveAs("GAME4.SAV", pattern(kSaveBytes, 10)), c.code);
    EXPECT_EQ(nGetLastNANDErrorCode(), c.raw);
    // Each injection covers one write, so it is set again for the banner rewrite.
    hostNANDInjectErrno(eNANDHostOpWrite, c.error);
    EXPECT_FALSE(createBannerFile(true));
    EXPECT_EQ(nGetLastNANDErrorCode(), c.raw);
    int result;
    EXPECT_EQ(load("GAME4.SAV", kSaveBytes, &result), data);
    EXPECT_EQ(result, 0);
  }
}

TEST_F(StorageDevice, AFailedLoadDoesNotOutliveTheNextSave) {
  int result;
  // Loading a missing file fails with kStorageAccess. storageDeviceFileProcess keeps returning
  // that code until a later save succeeds and sets it back to 1.
  load("MISSING", kSaveBytes, &result);
  EXPECT_EQ(result, kStorageAccess);
  int progress = 0;
  EXPECT_EQ(storageDeviceFileProcess(&progress), kStorageAccess);
  ASSERT_EQ(saveAs("GAME4.SAV", pattern(kSaveBytes, 9)), 0);
  EXPECT_EQ(storageDeviceFileProcess(&progress), 1);
}

TEST_F(StorageDevice, AsyncLoadPollsUntilTheReadCompletes) {
  std::vector<uint8_t> data = pattern(kSaveBytes, 10);
  ASSERT_EQ(saveAs("GAME4.SAV", data), 0);
  std::vector<uint8_t> back(500);
  // While async completion is held, polling returns 0 and sets progress to 0. Once released and
  // waited on, it returns 1 with bytes 2000 to 2499 of the save.
  hostNANDHoldAsync(true);
  ASSERT_EQ(loadStorageDeviceFileBegin(0, "GAME4.SAV", back.data(), 2000, 500, 0), 0);
  int progress = 7;
  EXPECT_EQ(storageDeviceFileProcess(&progress), 0);
  EXPECT_EQ(progress, 0);
  hostNANDHoldAsync(false);
  hostNANDWaitAsync();
  EXPECT_EQ(storageDeviceFileProcess(&progress), 1);
  EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 2000));
  // 2100 + 500 = 2600 runs past the 2580 save bytes, so the load is refused at begin with
  // kStorageCorrupt.
  EXPECT_EQ(loadStorageDeviceFileBegin(0, "GAME4.SAV", back.data(), 2100, 500, 0), kStorageCorrupt);
}

TEST_F(StorageDevice, SpaceChecks) {
  // With quota (4, 2), asking for 4 and 2 fits and sets error 0. Exceeding the first value gives
  // -9, and exceeding the second gives -11. runNANDCheck turns the same shortages into
  // kStorageCheckNoBlocks and kStorageCheckNoFiles.
  hostNANDSetQuota(4, 2);
  EXPECT_TRUE(bCanCreateFileInBlocks(4, 2));
  EXPECT_EQ(nGetLastNANDErrorCode(), 0);
  EXPECT_FALSE(bCanCreateFileInBlocks(5, 1));
  EXPECT_EQ(nGetLastNANDErrorCode(), -9);
  EXPECT_FALSE(bCanCreateFileInBlocks(1, 3));
  EXPECT_EQ(nGetLastNANDErrorCode(), -11);
  EXPECT_EQ(runNANDCheck(0, 0), 0);
  EXPECT_EQ(runNANDCheck(4, 1), 0);
  EXPECT_EQ(runNANDCheck(5, 1), kStorageCheckNoBlocks);
  EXPECT_EQ(runNANDCheck(1, 3), kStorageCheckNoFiles);
  // A shortage of system files is reported as no files even for a request of 1 and 1.
  hostNANDSetSystemShortage(kNANDCheckSysFiles);
  EXPECT_EQ(runNANDCheck(1, 1), kStorageCheckNoFiles);
  hostNANDInjectFailure(eNANDHostOpCheck, kNANDResultDamaged);
  // A failing check returns the raw NAND result rather than a check code.
  EXPECT_EQ(runNANDCheck(1, 1), kNANDResultDamaged);
}

}  // namespace
