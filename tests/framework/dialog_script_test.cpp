/*
 * Runs assembled script programs against dialog databases served from an in-memory map through
 * dialogFileOpenHook. The fixture's load helper keeps the order a program needs: create it under
 * an optional parent, load its dialog database, then assemble and load its code. Tests check that
 * each record becomes a global export "CDialogDatabaseEntry <tag>", that findDBEntry searches the
 * programs and then the game's UI lookup, that unloading a program removes its lines, and that a
 * tag exported twice fails the load with an error.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "framework/dialog_database.h"
#include "core/memory_stream.h"
#include "framework/script_natives.h"
#include "framework/script_program.h"
#include "vm_test_util.h"

using VM = VelmorVirtualMachine;

namespace {

std::map<std::string, std::string> gFiles;
CInStream* openServed(const char* name) {
  auto it = gFiles.find(name);
  return it == gFiles.end() ? nullptr : new CInStreamMemory(it->second.data(), int(it->second.size()));
}

// Answers the UI lookup for the single tag "UI_ONLY" and returns null for any other tag.
class UiGame : public CGameBase {
public:
  CDialogDatabaseEntry* poFindUIDatabaseEntry(const char* tag) override {
    return std::strcmp(tag, "UI_ONLY") == 0 ? &uiLine : nullptr;
  }
  CDialogDatabaseEntry uiLine;
};

class DialogScript : public ::testing::Test {
protected:
  void SetUp() override {
    VM::init();
    VelmorGlobals::initClass();
    saved_ = dialogFileOpenHook;
    dialogFileOpenHook = openServed;
    gFiles.clear();
    game_.uiLine.tag = "UI_ONLY";
    game_.uiLine.text = "From the menus";
  }
  void TearDown() override {
    VM::kill();
    dialogFileOpenHook = saved_;
  }
  // Registers the program, loads its dialog database, then its code; "" or the error.
  std::string load(const char* name, const std::string& listing, const char* parent = nullptr) {
    String error;
    VelmorProgram* program = VM::createProgram(name, parent, error);
    if (!program) return std::string(error);
    if (!program->loadDialogDatabase(error)) return std::string(error);
    std::string object, assembleError;
    // Every program also gets a trivial init function, appended after the listing and exported as
    // "void __<name>_init()".
    std::string full = listing + "__init:\n RET\n.export C __init \"void __" + std::string(name) + "_init()\"\n";
    EXPECT_TRUE(velmorAssemble(full, object, assembleError)) << assembleError;
    CInStreamMemory in(object.data(), int(object.size()));
    return program->loadFromStream(in, error) ? "" : std::string(error);
  }
  // Runs the function to completion on the last program loaded. A thread still active afterwards
  // is killed so it cannot carry into later runs.
  int run(const char* function, std::string& message) {
    String error;
    int index = VM::createThread(function, 0, VM::programList[VM::programCount - 1], error);
    EXPECT_GE(index, 0) << error;
    int result = VM::processThreadSynchronously(index, error);
    if (VM::thread(index).isActive()) VM::killThread(index);
    message = std::string(error);
    return result;
  }
  // Reads a word from a program's data area. The first program loaded here sits at index 1 (see
  // AMissingDatabaseIsEmpty), so "level" is index 2.
  uint32_t word(int program, int offset) {
    uint32_t v;
    std::memcpy(&v, VM::data + VM::programList[program]->dataOffset + offset, 4);
    return v;
  }
  float wordFloat(int program, int offset) {
    float v;
    std::memcpy(&v, VM::data + VM::programList[program]->dataOffset + offset, 4);
    return v;
  }

  UiGame game_;
  DialogFileOpenFcn saved_ = nullptr;
};

// Member natives take the entry reference as their hidden object argument.
const char* kEstimate = "#N\"float CDialogDatabaseEntry::estimateDurationBasedOnText{@CDialogDatabaseEntry}()\"";
const char* kDuration = "#N\"float CDialogDatabaseEntry::getDuration{@CDialogDatabaseEntry}()\"";

}  // namespace

// Lines are program globals "CDialogDatabaseEntry <tag>"; findDBEntry searches
// the programs in load order, then the UI text database.
TEST_F(DialogScript, ScriptsReadLinesByGlobalNameAndThroughFindDBEntry) {
  gFiles["world\\en\\global.txt"] = "HELLO,Hello there\npersistentHint,Keep going\n";
  gFiles["world\\en\\level.txt"] = "BYE,Goodbye now\n";
  ASSERT_EQ(load("global", ".data 4\n"), "");
  std::string listing = std::string(".data 64\n.string \"hello\"\n.string \"BYE\"\n.string \"NOPE\"\n.string \"UI_ONLY\"\n") +
      // byName: the text slot of the global line, and estimateDurationBasedOnText on it.
      ".export C byName \"void byName()\"\nbyName:\n"
      "MOV [D\"__level_data\"+16], [D\"CDialogDatabaseEntry HELLO\"+4]\n"
      "MOV fp[12], #D\"CDialogDatabaseEntry HELLO\"\n"
      "CALL " + kEstimate + ", zero, #8\nMOV [D\"__level_data\"+20], fp[8]\n"
      "MOV [D\"__level_data\"+24], [D\"CDialogDatabaseEntry persistentHint\"+0]\nRET\n"
      // find: findDBEntry of the string at [data + fp-arg], then getDuration on what it found.
      ".export C find \"void find(int)\"\nfind:\n"
      "MOV fp[12], [D\"__level_data\"+0]\n"
      "JEQI #@go, fp[-4], zero\nMOV fp[12], [D\"__level_data\"+4]\nJEQI #@go, fp[-4], one\n"
      "MOV fp[12], [D\"__level_data\"+8]\nJEQI #@go, fp[-4], #2\nMOV fp[12], [D\"__level_data\"+12]\n"
      "go:\nCALL #N\"@CDialogDatabaseEntry findDBEntry(String)\", zero, #8\n"
      "MOV [D\"__level_data\"+28], fp[8]\n"
      "MOV fp[20], fp[8]\nMOV fp[16], #0xBF800000\nCALL " + kDuration + ", zero, #16\n"
      "MOV [D\"__level_data\"+32], fp[16]\nRET\n";
  // find picks one of the four strings by its argument: 0 "hello", 1 "BYE", 2 "NOPE", 3 "UI_ONLY".
  // It stores findDBEntry's result at +28, then calls getDuration with the result preset to -1.0
  // (0xBF800000), so a 0 at +32 shows the native wrote it.
  ASSERT_EQ(load("level", listing, "global"), "");

  std::string message;
  ASSERT_EQ(run("void byName()", message), 1) << message;
  EXPECT_STREQ(VM::stringText(word(2, 16)), "Hello there");
  // "Hello there" is 11 characters: 1.0 + 0.04 × 11 = 1.44.
  EXPECT_FLOAT_EQ(wordFloat(2, 20), 1.0f + 0.04f * 11);
  EXPECT_STREQ(VM::stringText(word(2, 24)), "persistentHint");   // not taken for a persistent variable

  // 0 finds the lowercase "hello" in the parent program, 1 finds a line in the level itself, and 3
  // misses both programs and falls through to the UI lookup.
  struct { int which; const char* text; } rows[] = {{0, "Hello there"}, {1, "Goodbye now"}, {3, "From the menus"}};
  for (auto& row : rows) {
    String error;
    int index = VM::createThread("void find(int)", 4, VM::programList[2], error);
    ASSERT_GE(index, 0);
    // find reads its int argument at fp[-4], just below the frame pointer.
    std::memcpy(VM::thread(index).stack + VM::thread(index).fp - 4, &row.which, 4);
    ASSERT_EQ(VM::processThreadSynchronously(index, error), 1) << error;
    const CDialogDatabaseEntry* entry = CDialogDatabaseEntry::fromScriptReference(word(2, 28));
    ASSERT_NE(entry, nullptr) << row.which;
    EXPECT_STREQ(entry->text, row.text);
    EXPECT_EQ(wordFloat(2, 32), 0.0f);   // getDuration answered (no voice sound)
  }
  // An unknown tag gives null, and a member native on it fails the thread.
  {
    String error;
    int two = 2;
    int index = VM::createThread("void find(int)", 4, VM::programList[2], error);
    std::memcpy(VM::thread(index).stack + VM::thread(index).fp - 4, &two, 4);
    // The thread ends with the exception code -10, after the null result was already stored at
    // +28.
    EXPECT_EQ(VM::processThreadSynchronously(index, error), -10);
    EXPECT_STREQ(error, "CDialogDatabaseEntry::getDuration - called on NULL object");
    EXPECT_EQ(word(2, 28), 0u);
    if (VM::thread(index).isActive()) VM::killThread(index);
  }
  EXPECT_EQ(VelmorGlobals::findDBEntry("bye"), &VM::programList[2]->dialogDatabase->entries[0]);

  // Unloading the level takes its lines away from scripts.
  const uint32_t bye = VM::programList[2]->dialogDatabase->entries[0].scriptReference();
  VM::unloadProgramByName("level");
  EXPECT_EQ(CDialogDatabaseEntry::fromScriptReference(bye), nullptr);
  EXPECT_EQ(VM::objectFromReference(bye), nullptr);
  EXPECT_EQ(VM::findDialogEntryByTag("BYE"), nullptr);
  EXPECT_EQ(VM::findExport("CDialogDatabaseEntry BYE"), nullptr);
  EXPECT_NE(VM::findExport("CDialogDatabaseEntry HELLO"), nullptr);
}

// "HELLO" in the parent and "hello" in the level collide as exports even though their case
// differs, and the load returns the error instead of going on.
TEST_F(DialogScript, ALineExportedTwiceFailsTheLoadInsteadOfStopping) {
  gFiles["world\\en\\global.txt"] = "HELLO,Hello there\n";
  gFiles["world\\en\\level.txt"] = "hello,Hello again\n";
  ASSERT_EQ(load("global", ".data 4\n"), "");
  std::string error = load("level", ".data 4\n", "global");
  EXPECT_EQ(error.rfind("Error exporting global variable declaration 'CDialogDatabaseEntry hello'.  Symbol ", 0), 0u)
      << error;
  EXPECT_NE(error.find("already exported"), std::string::npos) << error;
}

TEST_F(DialogScript, AMissingDatabaseIsEmpty) {
  ASSERT_EQ(load("global", ".data 4\n"), "");
  // With no file served, the program still loads, with an empty database. A null tag finds
  // nothing.
  EXPECT_EQ(VM::programList[1]->dialogDatabase->count, 0);
  EXPECT_EQ(VM::findDialogEntryByTag("HELLO"), nullptr);
  EXPECT_EQ(VM::findDialogEntryByTag(nullptr), nullptr);
}
