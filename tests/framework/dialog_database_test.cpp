/*
 * Tests the dialog database loader by pointing dialogFileOpenHook at an in-memory map of file
 * texts and recording every name the loader asks for, then checking parsing, sorting,
 * case-insensitive lookup, includes, line continuations and the exact error texts. The fixture
 * swaps the hook in and restores it around each test, so the map serves only that test. Later
 * tests cover duration estimates from text length, the global text depot, how an entry is exported
 * to scripts and found again from its reference, and a real on-disc load where the current
 * language's file is chosen before English.
 */
#include <gtest/gtest.h>

#include "framework/script_frame.h"
#include "framework/script_vm.h"

#include <map>
#include <string>
#include <vector>

#include "framework/dialog_database.h"
#include "core/memory_stream.h"
#include "core/message_table.h"
#include "framework/text_depot.h"
#include "core/temp_disc.h"

namespace {

// Database files by full name, served over memory streams.
std::map<std::string, std::string> gFiles;
// Every name passed to the hook, in order, including names that had no file, so tests can check
// which paths the loader tried.
std::vector<std::string> gOpened;

// Returns a new memory stream over the stored text, or null for a name not in gFiles, which the
// loader takes as a missing file.
CInStream* openFromMap(const char* fileName) {
  gOpened.push_back(fileName);
  auto it = gFiles.find(fileName);
  if (it == gFiles.end()) return nullptr;
  return new CInStreamMemory(it->second.data(), int(it->second.size()));
}

class DialogDatabase : public ::testing::Test {
protected:
  // Clearing both globals keeps one test's files and opened names out of the next; the previous
  // hook is kept for TearDown.
  void SetUp() override {
    gFiles.clear();
    gOpened.clear();
    saved = dialogFileOpenHook;
    dialogFileOpenHook = openFromMap;
  }
  void TearDown() override { dialogFileOpenHook = saved; }

  DialogFileOpenFcn saved = nullptr;
};

}  // namespace

// "main.lvl" is looked up as world\en\main.txt. The text mixes a byte-order mark, CRLF endings,
// blank and comment-only lines, a trailing comment, spaces around the comma, a quoted value with
// an escape and an include. The tags come out in case-insensitive order (alpha, beta, Mid, Zed),
// not byte order, which would put Mid and Zed first.
TEST_F(DialogDatabase, LoadsSortsAndFindsRecords) {
  gFiles["world\\en\\main.txt"] =
      "\xef\xbb\xbf"
      "Zed.wav, last line  // a comment\r\n"
      "\n"
      "   // only a comment\n"
      "alpha , \"quoted\\ttab\"\n"
      "#include \"more.txt\"\n"
      "Mid,x\n";
  gFiles["world\\en\\more.txt"] = "beta,from the include\n";
  CDialogDatabase db;
  String error;
  ASSERT_TRUE(db.load("main.lvl", error)) << error;
  ASSERT_EQ(db.count, 4);
  const char* order[] = {"alpha", "beta", "Mid", "Zed"};
  for (int i = 0; i < 4; ++i) EXPECT_STREQ(db.entries[i].tag, order[i]);
  const CDialogDatabaseEntry* e = db.find("ZED");
  ASSERT_NE(e, nullptr);
  EXPECT_STREQ(e->text, "last line");
  // The quotes stay part of the text, and the \t escape becomes a real tab.
  EXPECT_STREQ(db.find("Alpha")->text, "\"quoted\ttab\"");
  EXPECT_STREQ(db.find("beta")->text, "from the include");
  EXPECT_EQ(db.find("zed.wav"), nullptr);   // the stored tag has no extension
  EXPECT_EQ(db.find("gamma"), nullptr);
  EXPECT_EQ(gOpened.front(), "world\\en\\main.txt");
}

// In the file, two backslashes before the newline are an escaped backslash and end the record;
// three are an escaped backslash followed by a continuation. A continued line loses its leading
// and trailing spaces, and a "//" inside it is kept as text.
TEST_F(DialogDatabase, Continuations) {
  gFiles["world\\en\\c.txt"] =
      "two,ends in two\\\\\n"
      "three,continued\\\\\\\n"
      "   next // kept  \n"
      "one,a\\\n"
      "b\\\n"
      "c\n";
  CDialogDatabase db;
  String error;
  ASSERT_TRUE(db.load("c", error)) << error;
  ASSERT_EQ(db.count, 3);
  EXPECT_STREQ(db.find("two")->text, "ends in two\\");
  EXPECT_STREQ(db.find("three")->text, "continued\\next // kept");
  EXPECT_STREQ(db.find("one")->text, "abc");
}

TEST_F(DialogDatabase, FormatErrors) {
  struct Case {
    const char* file;
    const char* message;
  } cases[] = {
      {"a,1\nb,2\nno comma here\n", "Error parsing dialog database bad record 2 on line 3"},
      {"a,1\\\n// comment\n", "Error parsing dialog database bad. Illegal comment on line 2, previous line uses "
                              "line-continuation escape character"},
      {"a,1\n\nb,2\\\n", "Error parsing dialog database bad. Line 3 ends in line-continuation escape character, but "
                         "nothing follows"},
      {"a,1\\\n\nb,2\n", "Error parsing dialog database bad. Line 1 ends in line-continuation escape character, but "
                         "nothing follows"},
      {"#include more.txt\n", "Error parsing dialog database bad record 0 on line 1"},
      {"#include \"more.txt\n", "Error parsing dialog database bad record 0 on line 1"},
      {",text\n", "Error parsing dialog database bad record 0 on line 1"},
  };
  for (const Case& c : cases) {
    gFiles["world\\en\\bad.txt"] = c.file;
    CDialogDatabase db;
    String error;
    EXPECT_FALSE(db.load("bad", error)) << c.file;
    EXPECT_STREQ(error, c.message) << c.file;
    EXPECT_EQ(db.count, 0);
  }

  // Record numbers run on across the files of one load.
  gFiles["world\\en\\outer.txt"] = "a,1\n#include \"inner\"\nc,3\noops\n";
  gFiles["world\\en\\inner.txt"] = "b,2\n";
  CDialogDatabase db;
  String error;
  EXPECT_FALSE(db.load("outer", error));
  EXPECT_STREQ(error, "Error parsing dialog database outer record 3 on line 4");
}

TEST_F(DialogDatabase, MissingFilesAndSelfIncludes) {
  CDialogDatabase db;
  String error;
  // A missing top-level file is not an error; it gives an empty database.
  EXPECT_TRUE(db.load("absent", error));
  EXPECT_EQ(db.count, 0);
  // Both names were tried: the current language, then language 0.
  ASSERT_EQ(gOpened.size(), 2u);
  EXPECT_EQ(gOpened[1], "world\\en\\absent.txt");

  gFiles["world\\en\\partial.txt"] = "a,1\n#include \"nowhere\"\nb,2\n";
  EXPECT_TRUE(db.load("partial", error));
  EXPECT_EQ(db.count, 0);   // a missing include leaves the whole database empty

  gFiles["world\\en\\loop.txt"] = "a,1\n#include \"loop.txt\"\n";
  // The file includes itself until the nesting limit of 16 is passed; the message names the
  // included file, "loop.txt", not the level.
  EXPECT_FALSE(db.load("loop", error));
  EXPECT_STREQ(error, "Error parsing dialog database loop.txt. Includes are nested more than 16 deep");

  // A tag too long for its field is an error rather than cut.
  gFiles["world\\en\\long.txt"] = std::string(256, 't') + ",x\n";
  EXPECT_FALSE(db.load("long", error));
  EXPECT_STREQ(error, "Error parsing dialog database long record 0 on line 1");
  // 255 characters load and 256 fail, so the limit lies exactly between them.
  gFiles["world\\en\\long.txt"] = std::string(255, 't') + ",x\n";
  EXPECT_TRUE(db.load("long", error));
  EXPECT_EQ(db.count, 1);
}

TEST_F(DialogDatabase, DurationsAndTheTextDepot) {
  CDialogDatabaseEntry entry;
  entry.text = std::string(50, 'x').c_str();
  // The estimate grows linearly, 1.0 plus 0.04 per character: 50 characters give 1.0 + 2.0 = 3.0
  // seconds, and 10 characters give 1.4 in the script test below.
  EXPECT_FLOAT_EQ(entry.estimateDurationBasedOnText(), 3.0f);
  EXPECT_EQ(entry.getDuration(), 0.0f);   // sound lengths are not known on this platform

  // An unknown tag comes back as a marker text that names the tag, not as null.
  EXPECT_STREQ(theTextDepot.translate("HELLO_1"), "[[Unknown tag 'HELLO_1']]");
  gFiles["world\\en\\depot.txt"] = "HELLO_1,Hello there\n";
  auto* db = new CDialogDatabase;
  String error;
  ASSERT_TRUE(db->load("depot", error));
  theTextDepot.textDatabases.add().database = db;
  // The depot lookup ignores case, like CDialogDatabase::find.
  EXPECT_STREQ(theTextDepot.translate("hello_1"), "Hello there");
  CTextDepotTag tag;
  tag.importTextForTag(FastString("HELLO_1"));
  EXPECT_STREQ(tag.text, "Hello there");
  theTextDepot.kill();
  EXPECT_EQ(theTextDepot.textDatabases.n(), 0);
}

namespace {
// Fills an 8-byte native frame with a float result slot at 0, preset to -2 so the test can see
// whether the native wrote it, and the entry reference at 4, then calls the native behind the
// export. Returns -1 when the declaration is not exported.
float callEntryNative(const char* declaration, uint32_t reference) {
  const VelmorExport* e = VelmorVirtualMachine::findExport(declaration);
  if (!e) return -1.0f;
  uint8_t frame[8] = {};
  setFrameFloat(frame, 0, -2.0f);
  setFrameInt(frame, 4, int32_t(reference));
  VelmorVirtualMachine::nativeFromAddress(e->value)(frame);
  return frameFloat(frame, 0);
}
}  // namespace

// Scripts see an entry as two string slots; the natives find the entry from its reference.
TEST(DialogDatabaseEntry, ScriptExportsAndReferences) {
  using VM = VelmorVirtualMachine;
  VM::init();
  CDialogDatabaseEntry::initClass();
  // For scripts an entry is 8 bytes: the tag string slot at 0 and the text slot at 4.
  const VelmorExport* size = VM::findExport("sizeof(CDialogDatabaseEntry)");
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size->value, 8);
  ASSERT_NE(VM::findExport("string CDialogDatabaseEntry::tag"), nullptr);
  EXPECT_EQ(VM::findExport("string CDialogDatabaseEntry::tag")->value, 0);
  EXPECT_EQ(VM::findExport("string CDialogDatabaseEntry::text")->value, 4);
  const char* duration = "float CDialogDatabaseEntry::getDuration{@CDialogDatabaseEntry}()";
  const char* estimate =
      "float CDialogDatabaseEntry::estimateDurationBasedOnText{@CDialogDatabaseEntry}()";

  // Kept past the entry's scope so the test can show that a destroyed entry's reference stops
  // resolving.
  uint32_t stale = 0;
  {
    CDialogDatabaseEntry entry;
    entry.tag = "LINE_1";
    entry.text = "0123456789";
    const uint32_t reference = entry.scriptReference();
    ASSERT_NE(reference, 0u);
    // The reference is created once and then stays the same on later calls.
    EXPECT_EQ(entry.scriptReference(), reference);
    EXPECT_STREQ(VM::slotText(VM::vmToHost(reference, 4)), "LINE_1");
    EXPECT_STREQ(VM::slotText(VM::vmToHost(reference + 4, 4)), "0123456789");
    EXPECT_FLOAT_EQ(callEntryNative(estimate, reference), 1.4f);
    EXPECT_EQ(callEntryNative(duration, reference), 0.0f);   // no voice sound
    EXPECT_EQ(VM::nativeFunctionExceptionCode, 0);
    CDialogDatabaseEntry copy(entry);   // a copy is a new object for scripts
    EXPECT_NE(copy.scriptReference(), reference);
    stale = reference;
  }
  EXPECT_EQ(CDialogDatabaseEntry::fromScriptReference(stale), nullptr);
  struct { const char* declaration; const char* message; } rows[] = {
      {duration, "CDialogDatabaseEntry::getDuration - called on NULL object"},
      {estimate, "CDialogDatabaseEntry::estimateDurationBasedOnText - called on NULL object"},
  };
  // A null reference and a stale one fail the same way: code -10 and the method's message, with
  // the result slot left alone. The code and message are reset after each call, so the next call's
  // checks cannot pass on leftovers.
  for (auto& row : rows)
    for (uint32_t reference : {0u, stale}) {
      EXPECT_EQ(callEntryNative(row.declaration, reference), -2.0f);   // the result is left alone
      EXPECT_EQ(VM::nativeFunctionExceptionCode, -10);
      EXPECT_STREQ(VM::nativeFunctionExceptionMessage, row.message);
      VM::nativeFunctionExceptionCode = 0;
      VM::nativeFunctionExceptionMessage.empty();
    }
  VM::kill();
}

// Through the file lookup chain, as the game loads them.
class DialogDatabaseOnDisc : public ::testing::Test {
protected:
  // currentLanguage and the file-system state are globals, so both are reset or saved here and
  // restored in TearDown.
  void SetUp() override {
    resetFileSystemState();
    savedLanguage = currentLanguage;
  }
  void TearDown() override {
    currentLanguage = savedLanguage;
    resetFileSystemState();
  }
  TempDisc disc;
  ELanguage savedLanguage = eLanguageEnglish;
};

// With French current, level1.txt exists only in English, so the English file is used. Its include
// still prefers the French shared.txt.
TEST_F(DialogDatabaseOnDisc, CurrentLanguageThenEnglish) {
  disc.file("world/en/level1.txt", "HELLO,Hello\r\n#include \"shared.txt\"\n");
  disc.file("world/en/shared.txt", "BYE,Goodbye (en)\n");
  disc.file("world/fr/shared.txt", "BYE,Au revoir\n");
  disc.mount();
  currentLanguage = eLanguageFrench;
  CDialogDatabase db;
  String error;
  ASSERT_TRUE(db.load("level1.velmor", error)) << error;
  ASSERT_EQ(db.count, 2);
  EXPECT_STREQ(db.find("hello")->text, "Hello");        // only in English
  EXPECT_STREQ(db.find("bye")->text, "Au revoir");      // the French include wins
}
