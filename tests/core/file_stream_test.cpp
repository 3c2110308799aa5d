/*
 * Tests the input streams over a temporary mounted disc. CInStreamRawFile reads a byte window of a
 * file given by offset and size. CInStreamFile adds name lookup, text-mode line-ending folding and
 * transparent decoding of compressed entries. Open files take slots from a fixed pool: an open
 * beyond it waits for a close, and the slots must all be free again after failed opens. Drive
 * trouble, shrinking files, fatal opens and loading the message list from disc are covered too.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/codec.h"
#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/message_table.h"
#include "fatal_trap.h"
#include "temp_disc.h"
#include "tools/qlz_writer.h"

namespace {

class FileStream : public ::testing::Test {
protected:
  void SetUp() override { resetFileSystemState(); }
  void TearDown() override { resetFileSystemState(); }

  static SFileInfo resolved(const char* name) {
    SFileInfo info{};
    info.setName(nullptr, name);
    EXPECT_TRUE(getFileInfo(&info)) << name;
    return info;
  }

  TempDisc disc_;
};

}  // namespace

TEST_F(FileStream, WindowAtAnUnalignedOffset) {
  std::string bytes = patternBytes(300);
  disc_.file("arc.bin", bytes);
  disc_.mount();
  SFileInfo info = resolved("arc.bin");
  // Offset and size turn the whole 300-byte file into a 200-byte window starting at byte 37. Every
  // position below counts from the window's start.
  info.offset = 37;
  info.size = 200;

  CInStreamRawFile raw;
  ASSERT_TRUE(raw.open(info));
  EXPECT_EQ(raw.getFilePos0(), 37);
  EXPECT_EQ(raw.getLength(), 200);
  EXPECT_NE(raw.getHandle(), kInvalidFileHandle);
  EXPECT_EQ(raw.getCharAt(0), uint8_t(bytes[37]));
  EXPECT_EQ(raw.getCharAt(-1), -1);
  EXPECT_EQ(raw.getCharAt(199), uint8_t(bytes[236]));
  EXPECT_EQ(raw.getCharAt(200), -1);

  EXPECT_EQ(raw.ungetChar('x'), 0);  // nothing read yet
  EXPECT_EQ(raw.getChar(), uint8_t(bytes[37]));
  EXPECT_EQ(raw.ungetChar('x'), 1);  // steps back whatever the character
  EXPECT_EQ(raw.getChar(), uint8_t(bytes[37]));

  std::string window(200, 0);
  // Seek origin 0 counts from the start of the window and 2 from its end. A read asking for 500
  // bytes stops at the window's 200.
  ASSERT_EQ(raw.seek(0, 0), 1);
  EXPECT_EQ(raw.read(window.data(), 500), 200);
  EXPECT_EQ(window, bytes.substr(37, 200));
  EXPECT_EQ(raw.read(window.data(), 1), -1);
  EXPECT_EQ(raw.eof(), 1);

  EXPECT_EQ(raw.seek(10, 0), 1);
  // Seeking past the window's length fails and keeps the previous position of 10.
  EXPECT_EQ(raw.seek(201, 0), 0);
  EXPECT_EQ(raw.tell(), 10);
  EXPECT_EQ(raw.seek(-1, 2), 1);
  EXPECT_EQ(raw.getChar(), uint8_t(bytes[236]));
  EXPECT_EQ(raw.seek(200, 0), 1);
  EXPECT_EQ(raw.eof(), 1);

  EXPECT_EQ(raw.close(), 1);
  // After close, reads give -2 while tell, eof and getLength give -1, which tells a closed stream
  // apart from one at its end.
  EXPECT_EQ(raw.getChar(), -2);
  EXPECT_EQ(raw.read(window.data(), 1), -2);
  EXPECT_EQ(raw.tell(), -1);
  EXPECT_EQ(raw.eof(), -1);
  EXPECT_EQ(raw.getLength(), -1);

  // 200 + 200 passes the file's 300 bytes, so the open fails and the stream stays not ok.
  info.offset = 200;  // reaches past the file's 300 bytes
  EXPECT_FALSE(raw.open(info));
  EXPECT_FALSE(raw.ok());
}

TEST_F(FileStream, LargeFilesRefillAcrossTheBuffer) {
  std::string bytes = patternBytes(300000);
  disc_.file("big.bin", bytes);
  disc_.mount();
  CInStreamFile in("BIG.BIN", eFileModeBinary);
  EXPECT_EQ(in.getLength(), 300000);
  // Positions far apart, the last byte first, make the stream refill its buffer out of order
  // before the long read checks every byte.
  EXPECT_EQ(in.getCharAt(299999), uint8_t(bytes[299999]));
  EXPECT_EQ(in.getCharAt(131072), uint8_t(bytes[131072]));
  EXPECT_EQ(in.getCharAt(5), uint8_t(bytes[5]));
  std::string back(300000, 0);
  ASSERT_EQ(in.seek(1, 0), 1);
  EXPECT_EQ(in.read(back.data() + 1, 299999), 299999);
  back[0] = bytes[0];
  EXPECT_EQ(back, bytes);
  EXPECT_EQ(in.eof(), 1);
}

TEST_F(FileStream, TextModeFoldsCarriageReturns) {
  disc_.file("t.txt", std::string("a\r\nb\rc\n"));
  disc_.mount();
  CInStreamFile text;
  ASSERT_TRUE(text.open("t.txt", eFileModeText));
  EXPECT_EQ(text.getChar(), 'a');
  EXPECT_EQ(text.peek(), '\n');
  EXPECT_EQ(text.getChar(), '\n');
  // tell counts raw bytes, so after "a\r\n" it is 3, even though only two characters were read.
  EXPECT_EQ(text.tell(), 3);
  EXPECT_EQ(text.ungetChar('\n'), 1);  // back over the whole pair
  EXPECT_EQ(text.tell(), 1);
  EXPECT_EQ(text.getChar(), '\n');
  EXPECT_EQ(text.getChar(), 'b');
  EXPECT_EQ(text.getChar(), '\n');
  EXPECT_EQ(text.getChar(), 'c');
  EXPECT_EQ(text.getChar(), '\n');
  EXPECT_EQ(text.getChar(), -1);

  CInStreamFile binary;
  // In binary mode the same bytes come back unchanged, carriage return included.
  ASSERT_TRUE(binary.open("", "t.txt", eFileModeBinary));
  EXPECT_EQ(binary.getChar(), 'a');
  EXPECT_EQ(binary.getChar(), '\r');
  char line[16];
  ASSERT_TRUE(text.open("t.txt", eFileModeText));
  // Reopening a stream that was already read starts again from the first byte. getLine returns 1
  // per line and drops the line ending.
  EXPECT_EQ(text.getLine(line, sizeof line), 1);
  EXPECT_EQ(text.getLine(line, sizeof line), 1);
  EXPECT_STREQ(line, "b");
}

TEST_F(FileStream, CompressedEntryReportsItsUncompressedLength) {
  std::string text = patternBytes(70000);
  std::vector<uint8_t> qlz;
  ASSERT_TRUE(writeQLZFile(kCompressBZipLZW, text.data(), text.size(), qlz));
  disc_.file("packed.bin.qlz", qlz);
  disc_.mount();
  SFileInfo info{};
  info.setName(nullptr, "packed.bin");
  ASSERT_TRUE(getQLZFileInfo(&info, &getLocalFileInfo));

  CInStreamFile in;
  ASSERT_TRUE(in.open(info, eFileModeBinary));
  EXPECT_EQ(in.getLength(), 70000);
  // Position 0 of the stream is byte 12 of the file, just past the header, while seeks and lengths
  // use uncompressed positions.
  EXPECT_EQ(in.getFilePos0(), 12);
  EXPECT_EQ(in.seek(69999, 0), 1);
  EXPECT_EQ(in.getChar(), uint8_t(text[69999]));
  EXPECT_EQ(in.getChar(), -1);
  EXPECT_EQ(in.eof(), 1);
  // Seeking back after reaching the end works on the compressed stream and decodes from the new
  // position.
  EXPECT_EQ(in.seek(100, 0), 1);
  EXPECT_EQ(in.getChar(), uint8_t(text[100]));
  EXPECT_EQ(in.close(), 1);

  info.compression = 99;  // a type no codec knows
  // A failed open leaves the stream reading as closed, giving -2 and -1.
  EXPECT_FALSE(in.open(info, eFileModeBinary));
  EXPECT_EQ(in.getChar(), -2);
  EXPECT_EQ(in.getLength(), -1);
}

TEST_F(FileStream, EleventhOpenWaitsForASlot) {
  disc_.file("f.bin", "0123456789");
  disc_.mount();
  g_nMaxFilesInUse = 0;  // a high-water mark: earlier tests may have filled every slot
  std::vector<std::unique_ptr<CInStreamRawFile>> open;
  // Filling every slot leaves the next open with nothing to take.
  for (int i = 0; i < kMaxOpenFiles; ++i) {
    open.push_back(std::make_unique<CInStreamRawFile>());
    ASSERT_TRUE(open.back()->open("f.bin"));
  }
  EXPECT_EQ(g_nMaxFilesInUse, kMaxOpenFiles - 1);  // counted before each take

  const int waitsBefore = g_nFileSlotWaits.load();
  std::atomic<bool> opened{false};
  CInStreamRawFile eleventh;
  // The extra open must block, so it runs on its own thread. The main thread polls, with a bound,
  // until the wait counter rises.
  std::thread opener([&] { opened = eleventh.open("f.bin"); });
  for (int polls = 0; g_nFileSlotWaits.load() == waitsBefore && polls < 5000000; ++polls) std::this_thread::yield();
  EXPECT_GT(g_nFileSlotWaits.load(), waitsBefore);
  EXPECT_FALSE(opened);
  // Closing any one stream frees a slot, which lets the waiting open finish and read from the
  // start of the file.
  open[4]->close();
  opener.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(eleventh.getChar(), '0');
  // The high-water mark reaches kMaxOpenFiles only once the waiting open takes the freed slot.
  EXPECT_EQ(g_nMaxFilesInUse, kMaxOpenFiles);
}

TEST_F(FileStream, FatalOpens) {
  disc_.file("a.txt", "a");
  disc_.mount();
  // The constructor opens at once, so a missing file is fatal there rather than leaving a stream
  // that fails later.
  EXPECT_EQ(fatalMessageOf([] { CInStreamFile missing("nothing.txt", eFileModeText); }),
            "Can't open 'nothing.txt' for reading");
  gShouldNotHitTheDisk = true;
  EXPECT_EQ(fatalMessageOf([] {
              CInStreamRawFile quiet;
              quiet.open("a.txt");
            }),
            "Opening file a.txt synchronously!");
  gShouldNotHitTheDisk = false;
  // Both fatal opens must give their slots back, or later opens would run out.
  for (bool used : fileStructInUse) EXPECT_FALSE(used);
}

TEST_F(FileStream, DriveTroubleIsWaitedOutButABrokenFileEndsInAReport) {
  std::string bytes = patternBytes(4096);
  disc_.file("d.bin", bytes);
  disc_.file("cut.bin", bytes);
  disc_.mount();

  CInStreamFile in("d.bin", eFileModeBinary);
  // The injected drive status lasts for the given number of polls; the read waits it out and still
  // returns all 4096 bytes.
  hostDiscInjectDriveStatusOnNextRead(11, 3);  // unreadable disc for a few polls
  std::string back(4096, 0);
  EXPECT_EQ(in.read(back.data(), 4096), 4096);
  EXPECT_EQ(back, bytes);
  hostDiscResetTroubles();

  // The file shrinks behind the disc's back: every read comes up short.
  CInStreamFile cut("cut.bin", eFileModeBinary);
  // Shrinking the host copy after opening makes reads come up short, and the stream gives up with
  // a fatal report.
  std::filesystem::resize_file(disc_.hostPath("cut.bin"), 100);
  std::string message = fatalMessageOf([&] { cut.getChar(); });
  EXPECT_EQ(message.rfind("Disc read keeps failing", 0), 0u) << message;
}

TEST_F(FileStream, MessageListFromTheDisc) {
  // The list starts with header lines, and each quoted pair after that maps a key to its
  // translation.
  disc_.file("world/en/msglist.txt", "list\r\n0\r\nflag\r\n0\r\nfont\r\n\"F\"\r\n\"Yes\",\"Oui\"\r\n\"No\",\"Non\"\r\n");
  disc_.file("world/fr/msglist.txt", "");
  disc_.mount();
  EXPECT_TRUE(initMessage("world\\en\\msglist.txt"));
  EXPECT_EQ(messageCount, 2);
  EXPECT_STREQ(messageLookup("No"), "Non");
  // An empty list and a missing list both fail. After that, lookups return the key itself, so the
  // earlier table is no longer in use.
  EXPECT_FALSE(initMessage("world\\fr\\msglist.txt"));
  EXPECT_FALSE(initMessage("world\\de\\msglist.txt"));
  EXPECT_STREQ(messageLookup("No"), "No");
}
