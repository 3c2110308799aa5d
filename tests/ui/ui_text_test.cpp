// UI text, fonts and the Flash utilities.
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "framework/dialog_database.h"
#include "core/pod.h"
#include "framework/script_natives.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"
#include "kit_fixture.h"
#include "tools/pod_writer.h"
#include "ui/flash_fonts.h"
#include "ui/flash_utils.h"
#include "cast/ui_localization.h"

using VM = VelmorVirtualMachine;

namespace {

// In-memory dialog database files, keyed by the full path the dialog code asks for; SetUp refills
// them for each test.
std::map<std::string, std::string> gDatabases;   // dialog database files by full name
// Used as dialogFileOpenHook: returns null for an unknown name, else a new stream over the map's
// own string buffer, so an entry must not be replaced while a stream over it is still being read.
CInStream* openDatabase(const char* name) {
  auto it = gDatabases.find(name);
  return it == gDatabases.end() ? nullptr : new CInStreamMemory(it->second.data(), int(it->second.size()));
}

// Widens each byte to one GFxWChar and appends a 0 terminator, since TranslateInfo takes a
// null-terminated key.
std::vector<GFxWChar> wide(const std::string& text) {
  std::vector<GFxWChar> out(text.begin(), text.end());
  out.push_back(0);
  return out;
}

class UiTextTest : public KitTest {
protected:
  void SetUp() override {
    KitTest::SetUp();
    // The hook is saved here and restored in TearDown so the in-memory files do not reach other
    // tests.
    savedOpen = dialogFileOpenHook;
    dialogFileOpenHook = openDatabase;
    gDatabases.clear();
    // "shared" sits in both files with different text, so the fallback test can tell which
    // database answered.
    gDatabases["world\\en\\ui.txt"] = "ui_helptext_1,Press A to continue\nshared,From the UI\n";
    gDatabases["world\\en\\global.txt"] = "script_line,From the script\nshared,From the script too\n";
  }
  void TearDown() override {
    UILocalization* ui = UILocalization::getInstance();
    ui->vReleaseTranslator();
    ui->vUnloadDB();
    FlashFonts::getInstance()->vUnloadFonts();
    // Only tests that called startScripts have a VM to kill.
    if (vmStarted) VM::kill();
    dialogFileOpenHook = savedOpen;
    KitTest::TearDown();
    // Checked after the kit fixture's own teardown, so any kit object the unloads above failed to
    // release shows up here.
    EXPECT_EQ(hostFlashKitLiveAllocations(), 0);
  }
  // Loads the "global" program's dialog database, which is read from global.txt through the hook;
  // its lines then answer lookups the UI database lacks.
  void startScripts() {
    VM::init();
    VelmorGlobals::initClass();
    vmStarted = true;
    String error;
    VelmorProgram* program = VM::createProgram("global", nullptr, error);
    ASSERT_NE(program, nullptr) << error;
    ASSERT_TRUE(program->loadDialogDatabase(error)) << error;
  }
  // What a text field holding `text` shows: the translation, or the text itself.
  static std::string shown(const std::string& text) {
    // Goes through whatever translator the loader has installed, not a translator picked by the
    // test.
    GFxTranslator* translator = loader->GetTranslator();
    std::vector<GFxWChar> key = wide(text);
    GFxTranslator::TranslateInfo info(key.data());
    translator->Translate(&info);
    // The sentinel lets a row tell a text translated to itself apart from a text the translator
    // declined.
    return info.IsTranslated() ? info.GetResult() : "<untouched>";
  }

  DialogFileOpenFcn savedOpen = nullptr;
  bool vmStarted = false;
};

}  // namespace

TEST_F(UiTextTest, TextFieldsWithATagShowItsText) {
  start();
  UILocalization* ui = UILocalization::getInstance();
  ASSERT_TRUE(ui->bLoadDB(c_szFlashTextDB2));
  ui->vInitializeTranslator();
  FlashTranslatorImpl* translator = ui->m_pTranslator;
  // A second call keeps the translator already installed instead of making a new one.
  ui->vInitializeTranslator();
  EXPECT_EQ(ui->m_pTranslator, translator) << "installed once";
  ASSERT_EQ(loader->GetTranslator(), translator);
  EXPECT_EQ(translator->GetCaps(), 2u);

  struct Row {
    const char* text;
    const char* expected;
  } rows[] = {
      {"$ui_helptext_1", "Press A to continue"},
      {"$UI_HELPTEXT_1", "Press A to continue"},
      {"$no_such_tag", "no_such_tag"},   // the tag without its dollar sign
      {"Plain text", "Plain text"},
      {"A", "<untouched>"},
      {"$", "<untouched>"},
      {"", "<untouched>"},
      {"$x", "x"},
  };
  // A leading "$" marks a tag, matched without regard to case; an unknown tag shows without its
  // "$"; "A", a lone "$" and the empty text are declined.
  for (const Row& row : rows) EXPECT_EQ(shown(row.text), row.expected) << row.text;
  EXPECT_EQ(shown(std::string(600, 'w')), std::string(512, 'w')) << "keys are cut at 512 characters";

  // Movies loaded from now on translate through it.
  disc.file("flash/menu.gfx", "m");
  String error;
  CStrList warnings;
  disc.mount();
  GFxMovieDef* def = CScaleformGFx::load("flash\\menu.swf", 2, error, warnings);
  ASSERT_NE(def, nullptr);
  EXPECT_EQ(def->GetTranslator(), translator);
  def->Release();

  // With no lookup callback the translator declines even a tag the database holds.
  translator->vSetDBFindCallback(nullptr);
  EXPECT_EQ(shown("$ui_helptext_1"), "<untouched>") << "without a lookup the kit keeps the text";
}

TEST_F(UiTextTest, LookupsFallBackFromTheUiDatabaseToScriptLinesToTheTag) {
  startScripts();
  UILocalization* ui = UILocalization::getInstance();
  // Before bLoadDB every lookup goes to the script's dialog lines.
  EXPECT_STREQ(ui->szGetLocalizedString("script_line"), "From the script") << "not loaded: script lines";
  EXPECT_STREQ(ui->szGetLocalizedString("shared"), "From the script too");
  EXPECT_EQ(ui->poFindUIDatabaseEntry("shared"), nullptr);
  ASSERT_TRUE(ui->bLoadDB("ui.txt"));
  EXPECT_STREQ(ui->szGetLocalizedString("shared"), "From the UI") << "the UI database first";
  EXPECT_STREQ(ui->szGetLocalizedString("script_line"), "From the script");
  // An unknown tag comes back as itself, and a null tag as an empty string.
  EXPECT_STREQ(ui->szGetLocalizedString("nobody_knows"), "nobody_knows");
  EXPECT_TRUE(ui->szGetLocalizedString(nullptr).isEmpty());
  // szDBFind reads the UI database that bLoadDB just loaded.
  EXPECT_STREQ(szDBFind("ui_helptext_1"), "Press A to continue");

  gDatabases["world\\en\\ui.txt"] = "shared,Changed\n";
  // A second bLoadDB while loaded returns true without rereading the file, so "Changed" never
  // shows; only vUnloadDB lets lookups fall back to the script lines again.
  EXPECT_TRUE(ui->bLoadDB("ui.txt"));
  EXPECT_STREQ(ui->szGetLocalizedString("shared"), "From the UI") << "loaded once";
  ui->vUnloadDB();
  EXPECT_FALSE(ui->m_bLoaded);
  EXPECT_STREQ(ui->szGetLocalizedString("shared"), "From the script too");
}

TEST(UiUtf8Test, LatinOneBecomesUtf8UpToTheBuffer) {
  // Each Latin-1 byte above 0x7F becomes two UTF-8 bytes: 0xE9 gives C3 A9.
  EXPECT_STREQ(UILocalization::convertAsciiToUTF8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_STREQ(UILocalization::convertAsciiToUTF8(""), "");
  // The result holds at most 399 bytes: 500 plain bytes come out as 399.
  EXPECT_EQ(std::strlen(UILocalization::convertAsciiToUTF8(std::string(500, 'a').c_str())), 399u);
  // 398 plain bytes leave room for one byte, not for the two of 0xE9.
  const std::string edge = std::string(398, 'a') + "\xE9";
  EXPECT_EQ(std::string(UILocalization::convertAsciiToUTF8(edge.c_str())), std::string(398, 'a'));
  // 300 accented bytes need 600 output bytes; 199 whole pairs fit in 398, and the last pair is
  // whole, never half a character.
  const std::string accents(300, '\xE9');
  const std::string out = UILocalization::convertAsciiToUTF8(accents.c_str());
  EXPECT_EQ(out.size(), 398u);
  EXPECT_EQ(out.substr(396), "\xC3\xA9");
}

TEST_F(UiTextTest, InvokeMethodFormatsTypedArguments) {
  start();
  GFxMovieView* view = newView();
  GFxValue menu = view->clip("_root.menu");
  view->setReturn("_root.menu.vGet", GFxValue(7));
  GFxValue result;
  // Format letters seen here: %i int, %s string, %f float (0.1 logs with float precision), %d
  // double (exact 0.1), %b bool; other text between them, %q and a trailing % add no argument.
  EXPECT_TRUE(bInvokeMethod(menu, "vSet", nullptr, "%i%s", 3, "text"));
  EXPECT_TRUE(bInvokeMethod(menu, "vScale", nullptr, "%f", 0.1));
  EXPECT_TRUE(bInvokeMethod(menu, "vExact", nullptr, "%d", 0.1));
  EXPECT_TRUE(bInvokeMethod(menu, "vFlags", nullptr, "x %b-%b %q%", 2, 0));
  // An empty format passes no arguments, and the method's return value lands in result.
  EXPECT_TRUE(bInvokeMethod(menu, "vGet", &result, ""));
  EXPECT_EQ(result.GetNumber(), 7.0);
  EXPECT_EQ(view->log("invoke"), (Lines{"invoke _root.menu.vSet(3, \"text\")", "invoke _root.menu.vScale(0.100000001)",
                                        "invoke _root.menu.vExact(0.1)", "invoke _root.menu.vFlags(true, false)",
                                        "invoke _root.menu.vGet()"}));
  view->clearLog();

  GFxValue undefined, number(4), text("t");
  // Only a movie clip can take a call: undefined, a number and a string all fail, as do an empty
  // or null method name.
  EXPECT_FALSE(bInvokeMethod(undefined, "vSet", nullptr, "%i", 1));
  EXPECT_FALSE(bInvokeMethod(number, "vSet", nullptr, "%i", 1));
  EXPECT_FALSE(bInvokeMethod(text, "vSet", nullptr, "%i", 1));
  EXPECT_FALSE(bInvokeMethod(menu, "", nullptr, "%i", 1));
  EXPECT_FALSE(bInvokeMethod(menu, nullptr, nullptr, "%i", 1));
  // The limit is ten arguments: eleven fail, ten are passed in order.
  EXPECT_FALSE(bInvokeMethod(menu, "vMany", nullptr, "%i%i%i%i%i%i%i%i%i%i%i", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11))
      << "more than 10 arguments";
  EXPECT_TRUE(bInvokeMethod(menu, "vTen", nullptr, "%i%i%i%i%i%i%i%i%i%i", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
  EXPECT_EQ(view->log("invoke"), Lines{"invoke _root.menu.vTen(1, 2, 3, 4, 5, 6, 7, 8, 9, 10)"});

  view->markMissing("_root.gone");
  GFxValue gone = view->clip("_root.gone");
  EXPECT_FALSE(bInvokeMethod(gone, "vSet", nullptr, "%i", 1)) << "the kit's answer";
  view->Release();
  // Releasing the view leaves clips taken from it unusable, so the call fails.
  EXPECT_FALSE(bInvokeMethod(menu, "vSet", nullptr, "%i", 1)) << "a clip of a released movie is undefined";
}

TEST_F(UiTextTest, FontsLoadOnceAndMapTheGameFonts) {
  disc.file("flash/fonts_en.gfx", "fonts");
  start();
  FlashFonts* fonts = FlashFonts::getInstance();
  fonts->vLoadFonts();
  // The second call requests nothing more: the loader saw a single request.
  fonts->vLoadFonts();
  EXPECT_EQ(loader->m_aRequested.size(), 1u);
  ASSERT_NE(fonts->m_pFontMovie, nullptr);
  EXPECT_EQ(fonts->m_pFontMovie->GetLoadFlags(), 0u);
  // The font library and font map are installed on the loader itself, so movies loaded later use
  // them; the one font source is pinned.
  EXPECT_EQ(loader->GetState(GFxState::State_FontLib), fonts->m_pFontLib);
  EXPECT_EQ(loader->GetState(GFxState::State_FontMap), fonts->m_pFontMap);
  ASSERT_EQ(fonts->m_pFontLib->m_aSources.size(), 1u);
  EXPECT_TRUE(fonts->m_pFontLib->m_aPinned[0]);
  struct Row {
    const char* from;
    const char* to;
    unsigned flags;
  } rows[] = {{"$GameFont1", "Futurist", 16}, {"$GameFont2", "FuturistExtrabold", 16}, {"$GameFont3", "Futurist", 4}};
  // Each "$GameFont" name maps to a game font with the given flags and a scale of 1.
  for (const Row& row : rows) {
    const GFxFontMap::Entry* e = fonts->m_pFontMap->GetFontMapping(row.from);
    ASSERT_NE(e, nullptr) << row.from;
    EXPECT_EQ(e->to, row.to);
    EXPECT_EQ(e->flags, row.flags);
    EXPECT_EQ(e->scale, 1.0f);
  }
  fonts->vUnloadFonts();
  // Unloading drops the font movie so a later vLoadFonts would load it again.
  EXPECT_EQ(fonts->m_pFontMovie, nullptr);
}

TEST_F(UiTextTest, AMissingFontMovieLeavesTheMoviesTheirOwnFonts) {
  start();
  FlashFonts::getInstance()->vLoadFonts();
  // With no fonts file on the disc nothing is installed, and movies keep the fonts they carry.
  EXPECT_EQ(FlashFonts::getInstance()->m_pFontMovie, nullptr);
  EXPECT_EQ(loader->GetState(GFxState::State_FontMap), nullptr);
}

TEST_F(UiTextTest, CacheAssetsAreFoundOnTheDiscOrInTheArchives) {
  disc.file("flash/ConversationControl1.tga", "1");
  disc.file("flash/ConversationControl2.tga", "2");
  disc.file("flash/Other.tga", "3");
  std::vector<uint8_t> pod;
  std::string podError;
  // The archive holds two PhoneIcon files and an Other.tga, so the pattern must pick only the
  // PhoneIcon ones.
  ASSERT_TRUE(writePodArchive({{"flash\\PhoneIcon_a.tga", {1}, 0}, {"flash\\PhoneIcon_b.tga", {2}, 0},
                               {"flash\\Other.tga", {3}, 0}},
                              SPodWriterOptions{}, pod, &podError))
      << podError;
  disc.file("ui.pod", pod);
  start();
  auto registered = [] {
    Lines names;
    for (const SScaleformAssetCache& e : gasAssetCache)
      if (e.name[0]) names.push_back(e.name);
    return names;
  };

  gUsePods = false;
  // With archives off the pattern is matched against loose disc files: "*" takes both
  // ConversationControl files and not Other.tga.
  vAddCacheAsset("flash\\ConversationControl*.tga");
  EXPECT_EQ(registered(), (Lines{"flash\\ConversationControl1.tga", "flash\\ConversationControl2.tga"}));
  // Emptied between the two halves so the second list holds only the archive's matches.
  CScaleformGFx::unloadAssetCache();

  gUsePods = true;
  char error[kPodErrorSize];
  ASSERT_TRUE(gPod->mountPodSet("ui.pod", error, false)) << error;
  // The pattern names no folder, yet the matches register under "flash\\" as they are stored in
  // the archive.
  vAddCacheAsset("PhoneIcon_?.tga");
  EXPECT_EQ(registered(), (Lines{"flash\\PhoneIcon_a.tga", "flash\\PhoneIcon_b.tga"}));
  gPod->kill();
}

TEST_F(UiTextTest, TheBuiltLevelListKeepsLevelsThatExistSorted) {
  // Blank lines and "\r\n" endings are skipped; missing.lvl has no file and is dropped; Gym.lvl
  // matches gym.lvl on the disc, and the sort ignores case: attic, Gym, school.
  disc.file("world/level_list.txt", "school.lvl\r\n\r\nattic.lvl\nmissing.lvl\nGym.lvl");
  disc.file("world/school.lvl", "x");
  disc.file("world/attic.lvl", "x");
  disc.file("world/gym.lvl", "x");
  start();
  gUsePods = false;
  CStrList levels;
  getBuiltLevels(levels);
  ASSERT_EQ(levels.count, 3);
  EXPECT_STREQ(levels[0], "attic.lvl");
  EXPECT_STREQ(levels[1], "Gym.lvl");
  EXPECT_STREQ(levels[2], "school.lvl");

  // With the archives in use, loose files are not built levels.
  gUsePods = true;
  CStrList fromArchives;
  getBuiltLevels(fromArchives);
  EXPECT_EQ(fromArchives.count, 0);
  // The staging area makes the three loose levels count again while archives are in use.
  gUseStagingArea = true;
  getBuiltLevels(fromArchives);
  EXPECT_EQ(fromArchives.count, 3) << "the staging area keeps them";
}

// The screens' tag list, which the disc checker holds the databases to, names
// every whole "$tag" the program's screens and game code put on the screen.
TEST(ScreenTextTags, EveryTagTheScreensSendIsListed) {
  namespace fs = std::filesystem;
  // Two levels above the manifest's folder is the tree that holds the "ui" and "game" sources.
  const fs::path root = fs::path(GAME_DATA_MANIFEST).parent_path().parent_path();
  std::set<std::string> listed(kScreenTextTags, kScreenTextTags + kScreenTextTagCount);
  // The head of a tag the program completes with a number at run time.
  const std::set<std::string> heads = {"Episode_Name_0"};
  int files = 0, found = 0;
  for (const char* folder : {"ui", "game"}) {
    for (const fs::directory_entry& e : fs::directory_iterator(root / folder)) {
      if (e.path().extension() != ".cpp") continue;
      ++files;
      std::ifstream in(e.path());
      for (std::string line; std::getline(in, line);) {
        const size_t code = line.find_first_not_of(' ');
        // Lines whose first non-space characters are "//" are skipped, so tags quoted in comments
        // are not counted.
        if (code == std::string::npos || line.compare(code, 2, "//") == 0) continue;
        for (size_t at = line.find("\"$"); at != std::string::npos; at = line.find("\"$", at + 1)) {
          size_t end = at + 2;
          while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
          // A tag counts only when the string ends right after its letters, digits and underscores
          // and the run is not empty, so "$" alone or a tag followed by other characters in the
          // same string is passed over.
          if (end >= line.size() || line[end] != '"' || end == at + 2) continue;
          const std::string tag = line.substr(at + 2, end - at - 2);
          bool font = false;
          // Mapped font names are compared from their second character because the tag was taken
          // without its "$"; font names are not screen text.
          for (const char* name : c_aszMappedFontNames) font = font || tag == name + 1;
          if (font || heads.count(tag)) continue;
          ++found;
          EXPECT_TRUE(listed.count(tag)) << tag << " in " << e.path().filename();
        }
      }
    }
  }
  // Lower bounds fail the test if a wrong root or pattern makes the scan find almost nothing.
  EXPECT_GT(files, 20);
  EXPECT_GT(found, 60);
}
