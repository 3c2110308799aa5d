// The sample disc: built from data/ by the data tool, then loaded file by file
// with the engine's loaders; broken copies are reported with the loader's error.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory_stream.h"
#include "core/message_table.h"
#include "host/audio/ak_bank_format.h"
#include "tools/cib_writer.h"
#include "tools/font_atlas_writer.h"
#include "tools/package_writer.h"
#include "tools/sound_bank_writer.h"
#include "tools/video_writer.h"
#include "tools/wav_writer.h"

namespace fs = std::filesystem;

namespace {

struct ToolRun {
  int status;
  std::string output;
};

ToolRun run(const std::string& command) {
  ToolRun r{-1, ""};
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.output.append(buffer, n);
  const int status = pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

std::string lastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  return t.substr(t.find_last_of('\n') + 1);
}

// The report line of one file.
std::string lineOf(const std::string& output, const std::string& name) {
  size_t at = 0;
  while ((at = output.find(name, at)) != std::string::npos) {
    const size_t start = output.rfind('\n', at) + 1;
    const size_t end = output.find('\n', at);
    const std::string line = output.substr(start, end - start);
    if (line.compare(0, 2, "ok") == 0 || line.compare(0, 6, "FAILED") == 0) {
      const size_t nameAt = line.find_first_not_of(' ', line.find(' '));
      if (line.compare(nameAt, name.size() + 1, name + " ") == 0) return line;
    }
    at = end;
  }
  return "";
}

// The first `n` bytes of a built file: a file cut short.
std::string head(const fs::path& path, size_t n) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_GT(bytes.size(), n) << path;
  return bytes.substr(0, n);
}

void overwrite(const fs::path& path, const std::string& bytes) {
  ASSERT_TRUE(fs::exists(path)) << path;
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class SampleDisc : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    root_ = fs::temp_directory_path() / ("sample_disc_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_);
    build_ = run(std::string(DATATOOL_PATH) + " mkdisc " + DISC_MANIFEST + " " + (root_ / "disc").string());
  }
  static void TearDownTestSuite() { fs::remove_all(root_); }

  static std::string check(const fs::path& disc) { return std::string(DATATOOL_PATH) + " check " + disc.string(); }

  static inline fs::path root_;
  static inline ToolRun build_;
};

TEST_F(SampleDisc, BothVariantsBuildAndEveryFileLoads) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  for (const char* variant : {"disc", "disc-staging", "disc-e2e"}) {
    const ToolRun r = run(check(root_ / variant));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("FAILED"), std::string::npos) << r.output;
    EXPECT_NE(lastLine(r.output).find(" files, 0 failed"), std::string::npos) << r.output;
    // A file of each kind is among those loaded.
    for (const char* name : {"world\\en\\msglist.txt", "world\\en\\E1A1.txt", "world\\E1A1.velmor",
                             "sound\\GeneratedSoundBanks\\Wii\\Global.bnk", "video\\studio_logo.ogv", "icon.tga",
                             "banner.raw", "package\\E1A1.pkg", "data\\tweak.txt", "eu.txt",
                             "materials\\stock\\white_diffuse.mtb", "materials\\placeholder.mtb",
                             "data\\ui\\font_small.fnt", "art\\ui\\font_small.tex", "models\\placeholder.smb", "fx\\placeholder.pyb",
                             "skeletal\\hero.skb", "skeletal\\hero.bfm", "animations\\idle.ani", "data\\hero.cib",
                             "data\\subtitle\\E1A1_intro.subb", "fx\\token_pickup.pyb", "fx\\yard_dust.pyb"})
      EXPECT_EQ(lineOf(r.output, name).rfind("ok", 0), 0u) << name << "\n" << r.output;
    EXPECT_NE(lineOf(r.output, "data\\songs\\sample_song.xml").find("song of 18 measures"), std::string::npos)
        << r.output;
    EXPECT_NE(lineOf(r.output, "data\\songs\\sample_song.xml").find("final at measure 17"), std::string::npos)
        << r.output;
    // One description makes both levels; each takes its name from its file.
    for (const char* level : {"E1A1", "E1A3"})
      EXPECT_NE(lineOf(r.output, std::string("world\\") + level + ".lvl")
                    .find(std::string("level ") + level + " of set 'school', 19 actors"),
                std::string::npos)
          << level << "\n" << r.output;
    EXPECT_NE(lineOf(r.output, "world\\Rhythm_Mardrake.lvl").find("level Rhythm_Mardrake of set 'school', 4 actors"),
              std::string::npos)
        << r.output;
    for (const char* name : {"world\\Rhythm_Mardrake.velmor", "world\\E1A3.velmor", "world\\en\\E1A3.txt",
                             "package\\E1A3.pkg"})
      EXPECT_EQ(lineOf(r.output, name).rfind("ok", 0), 0u) << name << "\n" << r.output;
    // The logo parade: three seconds each, every frame counted (an encoder
    // leaves out pictures that repeat the one before).
    for (const char* logo : {"BrantwellLogo", "Q4MLogo", "FenwrightLogo", "WKZLogo"})
      EXPECT_NE(lineOf(r.output, std::string("video\\") + logo + ".ogv").find("90 frames 320 x 240, 3.00 s"),
                std::string::npos)
          << logo << "\n" << r.output;
    // The map screen's backdrop, a plan of the school.
    EXPECT_NE(lineOf(r.output, "flash\\Map_School.tga").find("Targa 512 x 256"), std::string::npos) << r.output;
    // The school's floor: every room's strips reach the navigation mesh.
    EXPECT_NE(lineOf(r.output, "sets\\school.bst").find("4 rooms, 16 navigation polygons"), std::string::npos)
        << r.output;
  }
  const ToolRun retail = run(check(root_ / "disc"));
  for (const char* pod :
       {"WIISET.POD", "WIIART.POD", "WIIMODEL.POD", "WIILANGUAGE.POD", "WIICOMMON.POD", "WIIENSND.POD"})
    EXPECT_NE(lineOf(retail.output, pod).find("mounted"), std::string::npos) << pod << "\n" << retail.output;
  EXPECT_EQ(lineOf(retail.output, "/icon.tga").rfind("ok", 0), 0u) << retail.output;
  // The automation travels only on the unattended variant.
  EXPECT_EQ(lineOf(retail.output, "autorun.txt"), "") << retail.output;
  const ToolRun e2e = run(check(root_ / "disc-e2e"));
  EXPECT_EQ(lineOf(e2e.output, "autorun.txt").rfind("ok", 0), 0u) << e2e.output;
  const ToolRun staging = run(check(root_ / "disc-staging"));
  EXPECT_NE(lineOf(staging.output, "staging.yes").find("staging area in use"), std::string::npos) << staging.output;
}

// One process checks the variants in turn: the game's classes are registered
// once, each disc's programs go with it, and a level placing a class of the
// game's own registry loads every time.
TEST_F(SampleDisc, OneProcessChecksEveryVariantInTurn) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const fs::path disc = root_ / "disc", staging = root_ / "disc-staging";
  const ToolRun r = run(std::string(DATATOOL_PATH) + " check " + disc.string() + " " + staging.string() + " " +
                        disc.string());
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("FAILED"), std::string::npos) << r.output;
  size_t summaries = 0, levels = 0;
  for (size_t at = 0; (at = r.output.find(" files, 0 failed", at)) != std::string::npos; ++at) ++summaries;
  for (size_t at = 0; (at = r.output.find("level E1A1 of set 'school', 19 actors", at)) != std::string::npos; ++at)
    ++levels;
  EXPECT_EQ(summaries, 3u) << r.output;
  EXPECT_EQ(levels, 3u) << r.output;
}

TEST_F(SampleDisc, BrokenFilesAreReportedWithTheirLoadersErrors) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const fs::path broken = root_ / "broken";
  fs::remove_all(broken);
  fs::copy(root_ / "disc-staging", broken, fs::copy_options::recursive);
  const fs::path tree = broken / "editData/staging/WII";
  // A well-formed package whose bank chunk holds no bank.
  std::vector<uint8_t> badBankPackage;
  ASSERT_TRUE(writePackage({{"_bnk", "Common.bnk", {3, 0, 0, 0, 'b', 'a', 'd'}}}, badBankPackage));
  struct Row {
    const char* file;  // under the staging tree
    std::string bytes;
    const char* name;   // as reported
    const char* error;  // part of the loader's error
  } rows[] = {
      {"world/en/msglist.txt", "Message list\n7\n", "world\\en\\msglist.txt", "Unknown message file version"},
      {"world/en/ui.txt", "UI_NO_COMMA\n", "world\\en\\ui.txt", "Error parsing dialog database ui record 0 on line 1"},
      {"world/E1A1.velmor", "2\n0\n0\n", "world\\E1A1.velmor", "Incorrect version 2, current version is 1"},
      {"sound/GeneratedSoundBanks/Wii/Global.bnk", "not a bank", "sound\\GeneratedSoundBanks\\Wii\\Global.bnk",
       "Unable to load sound bank Global.bnk"},
      {"video/engine_logo.ogv", std::string(4096, 'v'), "video\\engine_logo.ogv", "Not a video file"},
      {"icon.tga", std::string(40, '\0'), "icon.tga", "not a tagged texture"},
      {"banner.raw", std::string(100, 'r'), "banner.raw", "missing or short raw banner"},
      {"package/E1A1.pkg", std::string(200, 'p'), "package\\E1A1.pkg", "magic value mismatch"},
      {"package/common.pkg", std::string(badBankPackage.begin(), badBankPackage.end()), "package\\common.pkg",
       "Unable to load sound bank Common.bnk"},
      {"materials/stock/black.mtb", std::string("\x07\0\0\0", 4), "materials\\stock\\black.mtb",
       "CMaterialGen2::loadBinary - Wrong version 7"},
      {"sets/school.bst", std::string("\x86\0\0\0", 4), "sets\\school.bst",
       "Wrong .BST version 134, current version is 133."},
      {"data/ui/font_small.fnt", "Font\n9\n", "data\\ui\\font_small.fnt", "ui\\font_small.fnt is corrupt"},
      // The texture loader says no more than that it failed.
      {"art/ui/font_small.tex", std::string("\x06\0\0\0", 4), "art\\ui\\font_small.tex",
       "not a texture the cache can load"},
      {"models/placeholder.smb", std::string("\x12\0\0\0", 4), "models\\placeholder.smb",
       "Incorrect .SMB file version 18 - current version is 19"},
      {"skeletal/hero.skb", std::string("\x23\0\0\0", 4), "skeletal\\hero.skb",
       "CSkeleton::loadStreamBinary - Bad version 35 must be 36"},
      {"skeletal/hero.bfm", head(tree / "skeletal/hero.bfm", 200), "skeletal\\hero.bfm",
       "Error loading 'hero'.  truncated at byte 200"},
      {"animations/idle.ani", head(tree / "animations/idle.ani", 40), "animations\\idle.ani",
       "Animation file is cut short."},
      {"data/hero.cib", std::string("\x0f\0\0\0", 4), "data\\hero.cib",
       "CCharacterInfo::loadBinary - Bad version 15 must be 16"},
      {"data/subtitle/E1A1_intro.subb", head(tree / "data/subtitle/E1A1_intro.subb", 30),
       "data\\subtitle\\E1A1_intro.subb", "CSubtitleSet::loadBinary - 2 lines do not fit in the file"},
      // A song whose tap run ends without a start, and one without its header.
      {"data/songs/sample_song.xml",
       "<Root><SongInfo><BaseAnimSpeed>120</BaseAnimSpeed><NumberMeasures>1</NumberMeasures></SongInfo>"
       "<Measures><Measure><A2Off>2</A2Off></Measure></Measures></Root>",
       "data\\songs\\sample_song.xml", "ERROR A2Off without previous A2On Measure:0 Beat:2"},
  };
  for (const Row& row : rows) overwrite(tree / row.file, row.bytes);
  const ToolRun r = run(check(broken));
  EXPECT_EQ(r.status, 1) << r.output;
  for (const Row& row : rows) {
    const std::string line = lineOf(r.output, row.name);
    EXPECT_EQ(line.rfind("FAILED", 0), 0u) << row.name << "\n" << r.output;
    EXPECT_NE(line.find(row.error), std::string::npos) << line;
  }
  // The levels are made ready on them: the school's three on its broken set,
  // the yard's cast on the broken character info.
  for (const char* level : {"world\\E1A1.lvl", "world\\E1A3.lvl", "world\\Rhythm_Mardrake.lvl"})
    EXPECT_EQ(lineOf(r.output, level).rfind("FAILED", 0), 0u) << level << "\n" << r.output;
  EXPECT_NE(lineOf(r.output, "world\\E1A2.lvl").find("Actor 'Nelka': CCharacterInfo::loadBinary"), std::string::npos)
      << r.output;
  EXPECT_NE(lastLine(r.output).find(" files, 24 failed"), std::string::npos) << r.output;
  // The other files of the disc still load.
  EXPECT_EQ(lineOf(r.output, "world\\en\\E1A1.txt").rfind("ok", 0), 0u) << r.output;

  // A required archive that does not mount stops the retail disc at the file system.
  const fs::path retail = root_ / "broken-retail";
  fs::remove_all(retail);
  fs::copy(root_ / "disc", retail, fs::copy_options::recursive);
  overwrite(retail / "WIISET.POD", "POD4 truncated");
  const ToolRun pods = run(check(retail));
  EXPECT_EQ(pods.status, 1) << pods.output;
  EXPECT_NE(pods.output.find("Can't mount WIISET.POD"), std::string::npos) << pods.output;
  EXPECT_NE(lastLine(pods.output).find(" failed"), std::string::npos) << pods.output;
}

// The events of a built bank that play a sound of the bank's own (the
// format of host/audio/ak_bank_format.h); empty when the bank is cut short.
std::set<std::string> soundingEvents(const fs::path& bank) {
  std::ifstream in(bank, std::ios::binary);
  const std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t at = 0;
  bool ok = true;
  auto u32 = [&]() -> uint32_t {
    if (at + 4 > b.size()) return ok = false, 0u;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(uint8_t(b[at + i])) << (8 * i);
    return at += 4, v;
  };
  auto text = [&]() -> std::string {
    if (at + 1 > b.size() || at + 1 + uint8_t(b[at]) > b.size()) return ok = false, std::string();
    const size_t n = uint8_t(b[at]);
    at += 1 + n;
    return b.substr(at - n, n);
  };
  if (b.compare(0, 4, std::string(kAkBankMagic, 4)) != 0) return {};
  at = 12;
  const uint32_t media = u32(), events = u32();
  std::set<uint32_t> mediaIDs;
  for (uint32_t i = 0; ok && i < media; ++i) {
    mediaIDs.insert(u32());
    u32();
    at += u32();
  }
  std::set<std::string> out;
  for (uint32_t i = 0; ok && i < events; ++i) {
    u32();
    const std::string name = text();
    const uint32_t action = u32(), medium = u32();
    at += 10;   // bus, loop, volume, tempo
    for (uint32_t m = u32(); ok && m > 0; --m) u32(), text();
    if (ok && action == kAkActionPlay && mediaIDs.count(medium)) out.insert(name);
  }
  return ok ? out : std::set<std::string>();
}

// The disc's manifest, line by line, its fields split at blanks; comments
// and empty lines left out.
std::vector<std::vector<std::string>> manifestLines() {
  std::vector<std::vector<std::string>> out;
  std::ifstream in(DISC_MANIFEST);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string w; words >> w;) fields.push_back(w);
    if (!fields.empty() && fields[0][0] != '#') out.push_back(fields);
  }
  return out;
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Where sounds are posted and which banks are loaded there. The sound engine
// loads Init, Global and Global_VO at start-up and keeps them; a level loads
// its packages, "common", "en_common", "en_<level>" and "<level>", whose
// "_bnk" chunks are the level's banks, unloaded again when it ends.
struct BankPlaces {
  std::set<std::string> startUp;                          // the start-up banks' sounds
  std::map<std::string, std::set<std::string>> packages;  // sounds by package (lower case)

  std::set<std::string> inLevel(const std::string& level) const {
    std::set<std::string> out = startUp;
    for (const std::string& p : {std::string("common"), std::string("en_common"), "en_" + level, level}) {
      const auto found = packages.find(lower(p));
      if (found != packages.end()) out.insert(found->second.begin(), found->second.end());
    }
    return out;
  }
};

// The game's code: every "Play_..." it names is a sound it posts (directly,
// or through a table of its own such as the options' sliders'). Checked
// against the start-up banks, but for the folders whose code runs only while
// a level plays (the placed actors, the cast and the rhythm game), which may
// also use the banks every level loads. The cast's tables of random and
// signalled lines are dialog tags, voiced only where a level's dialog
// database holds the tag: in that file only what it posts itself counts.
void checkCodeSounds(const fs::path& root, const BankPlaces& banks, std::set<std::string>& posted) {
  const std::set<std::string> levelOnly = {"actors", "cast"};
  const std::set<std::string> dialogTags = {"cast/cast_member.cpp"};
  // The engine's folders, as the build lists them; tools/ builds the data.
  std::vector<std::string> folders;
  {
    std::ifstream in(root / "CMakeLists.txt");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = text.find("set(ENGINE_FOLDERS");
    ASSERT_NE(at, std::string::npos);
    std::istringstream words(text.substr(at + 18, text.find(')', at) - at - 18));
    for (std::string w; words >> w;)
      if (w != "tools") folders.push_back(w);
  }
  EXPECT_GT(folders.size(), 10u);
  const std::set<std::string> everyLevel = banks.inLevel("");
  for (const std::string& folder : folders) {
    if (!fs::is_directory(root / folder)) continue;
    const std::set<std::string>& loaded = levelOnly.count(folder) ? everyLevel : banks.startUp;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / folder)) {
      if (e.path().extension() != ".cpp" && e.path().extension() != ".h") continue;
      const std::string file = fs::relative(e.path(), root).generic_string();
      std::ifstream in(e.path());
      for (std::string line; std::getline(in, line);) {
        const size_t code = line.find_first_not_of(' ');
        if (code == std::string::npos || line.compare(code, 2, "//") == 0) continue;
        if (dialogTags.count(file) && line.find("soundEventGlobal(") == std::string::npos) continue;
        for (size_t at = line.find("\"Play_"); at != std::string::npos; at = line.find("\"Play_", at + 1)) {
          const size_t end = line.find('"', at + 1);
          if (end == std::string::npos) continue;
          const std::string event = line.substr(at + 1, end - at - 1);
          if (posted.insert(file + " " + event).second) {
            EXPECT_TRUE(loaded.count(event)) << event << " (" << file << ") is in no bank loaded where it is posted";
          }
        }
      }
    }
  }
}

// The disc's programs: each call of a native that posts a sound by name, with
// the string of the program's table its argument word was last given. The
// global program runs in every level; a level's program in its level.
void checkScriptSounds(const BankPlaces& banks, std::set<std::string>& posted) {
  const struct {
    const char* native;   // part of the declaration
    int word;             // the frame word of the event's name
  } kPosting[] = {
      {"bool soundEventGlobal(string)", 20},
      {"::velmor_startTalking{", 24},          // a line's tag: its voice is the event of that name
      {"CSongMoveBlockActor::activate{", 28},  // the song's music
      {"bool cacheStreamingCinematAndAudio(string,string)", 24},   // the cinematic's sound
  };
  const fs::path data = fs::path(DISC_MANIFEST).parent_path();
  int programs = 0;
  for (const std::vector<std::string>& l : manifestLines()) {
    if (l.size() < 4 || l[2] != "velmor") continue;
    ++programs;
    const std::string program = fs::path(l[3]).stem().string();
    const std::set<std::string> loaded = banks.inLevel(program == "global" ? "" : program);
    const std::string table = "[D\"__" + program + "_data\"+";
    std::vector<std::string> strings;
    std::map<int, std::string> words;   // frame word -> the table's string last moved there
    std::ifstream in(data / l[3]);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
      ++number;
      line = line.substr(0, line.find(';'));
      std::istringstream fields(line);
      std::string op, dest;
      fields >> op >> dest;
      if (op == ".string") {
        const size_t open = line.find('"'), close = line.rfind('"');
        strings.push_back(open < close ? line.substr(open + 1, close - open - 1) : "");
      } else if (op == "CALL") {
        for (const auto& p : kPosting) {
          if (line.find(p.native) == std::string::npos) continue;
          const auto word = words.find(p.word);
          const std::string where = l[3] + ":" + std::to_string(number);
          if (word == words.end() || word->second.empty()) {
            ADD_FAILURE() << where << ": the sound posted is not a string of the program's table";
            continue;
          }
          if (posted.insert(program + " " + word->second).second) {
            EXPECT_TRUE(loaded.count(word->second))
                << word->second << " (" << where << ") is in no bank loaded where it is posted";
          }
        }
        words.erase(16);   // the result
      } else if (dest.compare(0, 3, "fp[") == 0) {
        const int n = std::atoi(dest.c_str() + 3);
        const size_t at = line.find(table);
        const int offset = at == std::string::npos ? -1 : std::atoi(line.c_str() + at + table.size());
        words[n] = op == "MOV" && offset >= 0 && offset % 4 == 0 && size_t(offset / 4) < strings.size()
                       ? strings[size_t(offset / 4)]
                       : "";
      }
    }
  }
  EXPECT_GE(programs, 5);
}

// Every sound the game posts, from its code or the disc's programs, plays a
// sound of a bank loaded where it is posted: one that no loaded bank holds is
// silent. The screens post theirs in the front end, where no level's bank is
// loaded, as well as in every level.
TEST_F(SampleDisc, EverySoundTheGamePostsIsInABankLoadedWhereItIsPosted) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  std::map<std::string, std::set<std::string>> bankSounds;   // by bank file name
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(root_ / "disc-staging"))
    if (e.path().extension() == ".bnk") bankSounds[e.path().filename().string()] = soundingEvents(e.path());
  BankPlaces banks;
  for (const char* name : {"Init.bnk", "Global.bnk", "Global_VO.bnk"}) {
    ASSERT_TRUE(bankSounds.count(name)) << name;
    banks.startUp.insert(bankSounds[name].begin(), bankSounds[name].end());
  }
  for (const std::vector<std::string>& l : manifestLines()) {
    if (l.size() < 3 || l[2] != "pkg") continue;
    std::set<std::string>& sounds = banks.packages[lower(fs::path(l[0].substr(l[0].rfind('\\') + 1)).stem().string())];
    for (size_t i = 3; i < l.size(); ++i) {
      if (l[i].compare(0, 5, "_bnk:") != 0) continue;
      const std::string bank = l[i].substr(5, l[i].find('=') - 5);
      ASSERT_TRUE(bankSounds.count(bank)) << bank;
      sounds.insert(bankSounds[bank].begin(), bankSounds[bank].end());
    }
  }
  ASSERT_FALSE(banks.packages["common"].empty());
  ASSERT_FALSE(banks.packages["e1a2"].empty());

  std::set<std::string> code, scripts;
  checkCodeSounds(fs::path(DISC_MANIFEST).parent_path().parent_path(), banks, code);
  EXPECT_GT(code.size(), 30u) << "the code's sounds were not found";
  checkScriptSounds(banks, scripts);
  EXPECT_GT(scripts.size(), 15u) << "the programs' sounds were not found";
}

// A tag a movie shows (the loading screen's word) or the program's screens
// show (the options' confirmation) whose line is gone from the databases is
// reported by name, with who asks for it.
TEST_F(SampleDisc, TagsThatNoDatabaseHoldsAreReported) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const fs::path untexted = root_ / "untexted";
  fs::remove_all(untexted);
  fs::copy(root_ / "disc-staging", untexted, fs::copy_options::recursive);
  const fs::path ui = untexted / "editData/staging/WII/world/en/ui.txt";
  std::ifstream in(ui);
  std::string kept, line;
  while (std::getline(in, line))
    if (line.rfind("ui_loading,", 0) != 0 && line.rfind("Option_Header_01,", 0) != 0) kept += line + "\n";
  in.close();
  overwrite(ui, kept);
  const ToolRun r = run(check(untexted));
  EXPECT_EQ(r.status, 1) << r.output;
  const std::string movie = lineOf(r.output, "$ui_loading");
  EXPECT_EQ(movie.rfind("FAILED", 0), 0u) << r.output;
  EXPECT_NE(movie.find("flash\\LoadingScreen.gfx"), std::string::npos) << movie;
  const std::string screen = lineOf(r.output, "$Option_Header_01");
  EXPECT_EQ(screen.rfind("FAILED", 0), 0u) << r.output;
  EXPECT_NE(screen.find("the program's screens"), std::string::npos) << screen;
  EXPECT_NE(lastLine(r.output).find(" files, 2 failed"), std::string::npos) << r.output;
}

// A spoken line's subtitle stays up as long as its voice: the check pairs each
// line of the disc's databases with the sounds of its tag's name, from the
// banks on their own and in the levels' packages (the retail disc has them
// only there), and holds each to the time its text takes to read: 15
// characters a second, never under a second and a half. A line that nothing
// sounds is not judged. The yard's welcome as it once was, a 0.6 s tone, fails,
// and so does a line whose sound loops (the engine gives it no length).
TEST_F(SampleDisc, EverySpokenLineLastsAsLongAsItsSubtitleTakesToRead) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const ToolRun retail = run(check(root_ / "disc"));
  EXPECT_EQ(retail.status, 0) << retail.output;
  const struct {
    const char* line;
    const char* detail;
  } spoken[] = {
      {"world\\en\\E1A2.txt E1A2_WELCOME", "(E1A2.bnk), read in 1.50 s"},
      {"world\\en\\E1A1.txt Play_Pim_Where_01", "(E1A1.bnk), read in 2.87 s"},
      {"world\\en\\E1A3.txt Play_Pim_Hello_01", "(E1A3.bnk), read in 2.53 s"},
      {"world\\en\\global.txt GLOBAL_OVER_HERE", "(Global_VO.bnk), read in 1.50 s"},
  };
  for (const auto& s : spoken) {
    const std::string line = lineOf(retail.output, s.line);
    EXPECT_EQ(line.rfind("ok", 0), 0u) << s.line << "\n" << retail.output;
    EXPECT_NE(line.find(s.detail), std::string::npos) << line;
  }
  EXPECT_EQ(lineOf(retail.output, "world\\en\\E1A2.txt E1A2_BENCH"), "") << "the bench's line is shown, not spoken";

  const fs::path disc = root_ / "short_voices";
  fs::remove_all(disc);
  fs::copy(root_ / "disc-staging", disc, fs::copy_options::recursive);
  const std::vector<uint8_t> bank = CSoundBankWriter("E1A2")
                                        .playEvent("E1A2_WELCOME", writeToneWav(400, 0.6, 0.4, 24000), kAkBusDialog)
                                        .playEvent("Play_Pim_Yard_01", writeToneWav(300, 3.0, 0.4, 24000),
                                                   kAkBusDialog, 1.0f, true)
                                        .bytes();
  overwrite(disc / "editData/staging/WII/sound/GeneratedSoundBanks/Wii/E1A2.bnk", std::string(bank.begin(), bank.end()));
  const ToolRun r = run(check(disc));
  EXPECT_EQ(r.status, 1) << r.output;
  const std::string welcome = lineOf(r.output, "world\\en\\E1A2.txt E1A2_WELCOME");
  EXPECT_EQ(welcome.rfind("FAILED", 0), 0u) << r.output;
  EXPECT_NE(welcome.find("\"Out in the yard.\" takes 1.50 s to read; its sound in E1A2.bnk lasts 0.60 s"),
            std::string::npos)
      << welcome;
  const std::string looped = lineOf(r.output, "world\\en\\E1A2.txt Play_Pim_Yard_01");
  EXPECT_EQ(looped.rfind("FAILED", 0), 0u) << r.output;
  EXPECT_NE(looped.find("lasts 0.00 s (it loops)"), std::string::npos) << looped;
  // The other line of the bank, only in the level's package now, still holds.
  EXPECT_EQ(lineOf(r.output, "world\\en\\E1A2.txt Play_Pim_Yard_02").rfind("ok", 0), 0u) << r.output;
  EXPECT_NE(lastLine(r.output).find(" files, 2 failed"), std::string::npos) << r.output;
}

// The credits are read: the check finds the frames of a video that carry
// words and reports them in titles. The credits reel shows the game's name
// and its parts, a title at a time, each up at least as long as the shortest
// reading time; a reel of colours alone (the disc's once was four seconds of
// grey fades) fails, and so does one that flashes a title for a few frames.
TEST_F(SampleDisc, TheCreditsReelShowsTitlesLongEnoughToRead) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const ToolRun retail = run(check(root_ / "disc"));
  const std::string credits = lineOf(retail.output, "video\\RealCredits.ogv");
  EXPECT_EQ(credits.rfind("ok", 0), 0u) << retail.output;
  EXPECT_NE(credits.find("in 5 titles"), std::string::npos) << credits;
  // A logo's name is on every frame: one title as long as the logo.
  EXPECT_NE(lineOf(retail.output, "video\\BrantwellLogo.ogv").find("90 titled frames in 1 title (the shortest 3.00 s)"),
            std::string::npos)
      << retail.output;
  EXPECT_EQ(lineOf(retail.output, "video\\MenuBackground.ogv").find("titled"), std::string::npos) << retail.output;

  SVideoWriterOptions greys;
  greys.width = 64;
  greys.height = 48;
  greys.frames = 40;
  greys.colours = {0x000000, 0x303030, 0x606060, 0x909090, 0x606060, 0x303030};
  SVideoWriterOptions flash;
  flash.width = 160;
  flash.height = 120;
  flash.frames = 30;
  flash.colours = {0x101828};
  SVideoWriterOptions::SCard card;
  card.first = 10;
  card.frames = 5;   // half a second
  card.image.assign(size_t(flash.width) * size_t(flash.height) * 4, 0);
  std::string error;
  ASSERT_TRUE(paintTextLine("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "THE END", 24, 0xFFFFFFFF, 0.5f,
                            0.5f, flash.width, flash.height, card.image, error))
      << error;
  flash.cards.push_back(card);
  const struct {
    const SVideoWriterOptions& reel;
    const char* error;
  } rows[] = {{greys, "the credits reel has no titled frame"}, {flash, "a title too short to read"}};
  for (const auto& row : rows) {
    const fs::path disc = root_ / "untitled";
    fs::remove_all(disc);
    fs::copy(root_ / "disc", disc, fs::copy_options::recursive);
    const std::vector<uint8_t> video = writeTestVideo(row.reel, &error);
    ASSERT_FALSE(video.empty()) << error;
    overwrite(disc / "video/RealCredits.ogv", std::string(video.begin(), video.end()));
    const ToolRun r = run(check(disc));
    EXPECT_EQ(r.status, 1) << r.output;
    const std::string line = lineOf(r.output, "video\\RealCredits.ogv");
    EXPECT_EQ(line.rfind("FAILED", 0), 0u) << r.output;
    EXPECT_NE(line.find(row.error), std::string::npos) << line;
  }
}

// A reel of cards holds each card still for at least the time its words take
// to read, and takes its length from its cards.
TEST_F(SampleDisc, VideoCardErrorsNameTheLine) {
  const fs::path data = root_ / "card_data";
  fs::create_directories(data);
  const std::string reel =
      "width 320\nheight 240\nfps 10\ncolours 101828\n"
      "title_font /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf\ntitle_size 24\ntitle_colour FFFFFF\n"
      "card_font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf\ncard_size 14\ncard_colour C8D4F0\nfade 3\n";
  const struct {
    std::string source;
    const char* error;
  } rows[] = {
      {reel + "card 3.0 STAGELIGHT | a school for the performing arts\ncard 2.0 THE ENGINE | scripts, worlds and physics\n",
       "line 13: the card \"THE ENGINE\" stands 2.00 s; its words take 2.53 s to read"},
      {reel + "card 1.0 THE END\n", "line 12: the card \"THE END\" stands 1.00 s; its words take 1.50 s to read"},
      {reel + "frames 20\ncard 2.0 THE END\n", "line 13: a reel of cards takes its frames from them"},
      {reel + "card 2.0\n", "line 12: a card is \"card <seconds> <heading> | <line> ...\""},
  };
  for (const auto& row : rows) {
    std::ofstream(data / "disc.manifest", std::ios::trunc) << "x.ogv root video x\n";
    std::ofstream(data / "x", std::ios::trunc) << row.source;
    const ToolRun r = run(std::string(DATATOOL_PATH) + " mkdisc " + (data / "disc.manifest").string() + " " +
                          (root_ / "card_bad").string());
    EXPECT_EQ(r.status, 1) << row.source;
    EXPECT_NE(r.output.find(std::string(":1: x.ogv: ") + row.error), std::string::npos) << row.source << r.output;
  }
}

// The save's three questions (not enough space, too many files, damaged
// data) take every text from the disc's message list, where a missing key
// shows the key itself: each key has its text, the space question's amount
// goes in through its one "%s" and the blocks' count through its one "%d", the
// damaged-data question ends in the one character the game cuts from it, and
// each fits the dialog box (a body of 256 characters, an answer of 64).
TEST_F(SampleDisc, EverySaveQuestionHasItsTexts) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  std::ifstream in(root_ / "disc-staging/editData/staging/WII/world/en/msglist.txt", std::ios::binary);
  std::string list((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(list.empty());
  CInStreamMemory stream(list.data(), int(list.size()));
  ASSERT_TRUE(initMessageFromStream(stream, int(list.size()), "msglist.txt"));
  struct Key {
    const char* key;
    const char* conversion;   // the one conversion the text must hold, or null for none
    size_t room;              // the longest text that fits where it shows
  };
  const Key keys[] = {{"NAND_02", "%s", 200},         {"NAND_02_Block", nullptr, 40},
                      {"NAND_02_Blocks", "%d", 40},   {"NAND_02_Continue", nullptr, 64},
                      {"NAND_02_Return", nullptr, 64}, {"NAND_03", nullptr, 256},
                      {"NAND_07", nullptr, 257},       {"NAND_07_Continue", nullptr, 64},
                      {"NAND_07_Delete", nullptr, 64}};
  for (const Key& k : keys) {
    const std::string text = messageLookup(k.key);
    EXPECT_NE(text, k.key) << "no text for " << k.key;
    EXPECT_LE(text.size(), k.room) << k.key;
    const size_t percent = text.find('%');
    if (k.conversion) {
      EXPECT_EQ(text.compare(percent == std::string::npos ? 0 : percent, 2, k.conversion), 0) << k.key << ": " << text;
      EXPECT_EQ(text.find('%', percent + 1), std::string::npos) << k.key << ": " << text;
    } else {
      EXPECT_EQ(percent, std::string::npos) << k.key << ": " << text;
    }
  }
  const std::string damaged = messageLookup("NAND_07");
  ASSERT_GE(damaged.size(), 2u);
  EXPECT_EQ(damaged.back(), ' ') << "the character the game cuts";
  EXPECT_EQ(damaged[damaged.size() - 2], '.') << damaged;
  killMessageTable();
}

// The engine draws its own texts (a HUD message such as the bench's line, a
// sign, the message list's words) with the game's font: a text that uses a
// character the font has no glyph for would show a gap. The sample disc's
// font has them all; the font the disc once had (six glyphs) fails the
// bench's line, and a line with a character beyond the font fails too.
TEST_F(SampleDisc, TextsThatUseGlyphsTheFontLacksAreReported) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const fs::path disc = root_ / "glyphless";
  fs::remove_all(disc);
  fs::copy(root_ / "disc-staging", disc, fs::copy_options::recursive);
  const fs::path tree = disc / "editData/staging/WII";
  // Six glyphs: "A", "B", "C", "O", "K" and "." on the same page.
  overwrite(tree / "data/ui/font_small.fnt",
            "Font\n2\nmetrics\n1,12,2,2,1\nA 0, 0, 7, 12, 0\nB 8, 0, 7, 12, 0\nC 16, 0, 7, 12, 0\n"
            "O 24, 0, 7, 12, 0\nK 32, 0, 7, 12, 0\n. 40, 0, 3, 12, 0\n");
  const ToolRun six = run(check(disc));
  EXPECT_EQ(six.status, 1) << six.output;
  const std::string bench = lineOf(six.output, "world\\en\\E1A2.txt E1A2_BENCH");
  EXPECT_EQ(bench.rfind("FAILED", 0), 0u) << six.output;
  EXPECT_NE(bench.find("\"A bench to rest on.\" uses \"benchtors\""), std::string::npos) << bench;
  EXPECT_EQ(lineOf(six.output, "data\\ui\\font_small.fnt").rfind("ok", 0), 0u) << six.output;

  // The disc's own font, and a line of one level with a character past it.
  fs::copy_file(root_ / "disc-staging/editData/staging/WII/data/ui/font_small.fnt", tree / "data/ui/font_small.fnt",
                fs::copy_options::overwrite_existing);
  std::ofstream(tree / "world/en/E1A2.txt", std::ios::app) << "E1A2_CAFE, Caf\xC3\xA9 au lait.\n";
  const ToolRun accent = run(check(disc));
  EXPECT_EQ(accent.status, 1) << accent.output;
  const std::string cafe = lineOf(accent.output, "world\\en\\E1A2.txt E1A2_CAFE");
  EXPECT_EQ(cafe.rfind("FAILED", 0), 0u) << accent.output;
  EXPECT_NE(cafe.find("uses \"\xC3\xA9\""), std::string::npos) << cafe;
  EXPECT_NE(lastLine(accent.output).find(" files, 1 failed"), std::string::npos) << accent.output;
}

// A level is made ready as the game makes it before its first frame: an actor
// whose set-up fails on the disc's data fails its level's line, though the
// level file itself reads. The drums' physics definition gone, the yard's
// four drums cannot be set up.
TEST_F(SampleDisc, ALevelWhoseActorsCannotBeSetUpFails) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const fs::path drumless = root_ / "drumless";
  fs::remove_all(drumless);
  fs::copy(root_ / "disc-staging", drumless, fs::copy_options::recursive);
  ASSERT_TRUE(fs::remove(drumless / "editData/staging/WII/physics/drum.phys2b"));
  const ToolRun r = run(check(drumless));
  EXPECT_EQ(r.status, 1) << r.output;
  const std::string yard = lineOf(r.output, "world\\E1A2.lvl");
  EXPECT_EQ(yard.rfind("FAILED", 0), 0u) << r.output;
  for (const char* drum : {"DrumSwing", "DrumLow", "DrumHigh", "DrumHanging"})
    EXPECT_NE(yard.find("Actor '" + std::string(drum) + "': Can't open 'drum.phys2b'"), std::string::npos) << yard;
  EXPECT_NE(lastLine(r.output).find(" files, 1 failed"), std::string::npos) << r.output;
  // The other levels are made ready.
  EXPECT_EQ(lineOf(r.output, "world\\E1A1.lvl").rfind("ok", 0), 0u) << r.output;
}

// The game starts up on both variants (strap reminder, legal screen, every
// service), has no front end to run yet, and shuts down cleanly.
TEST_F(SampleDisc, TheProgramBringsUpBothVariants) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  // A Remote tapping A skips the strap reminder once it may be skipped.
  const fs::path pad = root_ / "tap.pad";
  {
    std::ofstream script(pad, std::ios::trunc);
    script << "0 connect=remote\n";
    for (int i = 0; i < 60; ++i) script << i * 0.5 << " buttons=" << (i % 2 ? "none" : "A") << "\n";
  }
  // On the real clock: however the retraces fall, five presents are five
  // frames kept, frame_00000 to frame_00004, and the run ends on the fifth.
  for (const char* variant : {"disc", "disc-staging", "disc-e2e"}) {
    fs::remove_all(root_ / "frames");
    const ToolRun r = run("HOST_DISC_DIR=" + (root_ / variant).string() + " " + PROGRAM_PATH +
                          " --headless --frames 5 --pad-script " + pad.string() + " --capture " +
                          (root_ / "frames").string());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(lastLine(r.output), "5 frames shown") << variant << "\n" << r.output;
    EXPECT_EQ(r.output.find("Msg: "), std::string::npos) << variant << ": a fatal report\n" << r.output;
    size_t files = 0;
    if (fs::exists(root_ / "frames"))
      for (const auto& entry : fs::directory_iterator(root_ / "frames")) files += entry.path().extension() == ".png";
    EXPECT_EQ(files, 5u) << variant;
    EXPECT_TRUE(fs::exists(root_ / "frames/frame_00004.png")) << variant;
  }
}

// A frame limit ends the run on the limit's frame, in a level as on the
// loading screens: leaving the level and drawing the screens on the way out
// would present a few hundred frames more.
TEST_F(SampleDisc, AFrameLimitEndsTheRunOnItsFrame) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const fs::path work = root_ / "frame-limit";
  fs::create_directories(work);
  std::ofstream(work / "autorun.txt", std::ios::trunc) << "loadLevel(levelname=E1A1.lvl)\nwait(time=120)\nexitGame()\n";
  for (int frames : {40, 300}) {
    const ToolRun r = run("cd " + work.string() + " && HOST_DISC_DIR=" + (root_ / "disc-e2e").string() + " " +
                          PROGRAM_PATH + " --headless --lockstep --frames " + std::to_string(frames));
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(r.output.find("Msg: "), std::string::npos) << "a fatal report\n" << r.output;
    EXPECT_EQ(lastLine(r.output), std::to_string(frames) + " frames shown") << r.output;
  }
}

// An automation file loads the sample level, waits in it, goes on to the rhythm
// level and quits: each level loads with its lines, its hero and its cast
// members on their rig, its game loop runs, and the game ends.
TEST_F(SampleDisc, AnAutorunPlaysTheSampleLevel) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const fs::path work = root_ / "autorun";
  fs::create_directories(work);
  // Pim is clicked: he greets the hero and asks his question.
  std::ofstream(work / "autorun.txt", std::ios::trunc)
      << "loadLevel(levelname=E1A1.lvl)\nwait(time=2)\ncall(signature=void Pim_onClick())\nwait(time=5)\n"
         "loadLevel(levelname=Rhythm_Mardrake.lvl)\nwait(time=1)\nexitGame()\n";
  // The rhythm level's loading screen waits on its continue prompt for A.
  std::ofstream(work / "continue.pad", std::ios::trunc)
      << "0 connect=remote\n@disc-open world/Rhythm_Mardrake.lvl\n0 buttons=A\n@sound Play_ChooseItem\n"
         "0 buttons=none\n";
  const ToolRun r = run("cd " + work.string() + " && HOST_DISC_DIR=" + (root_ / "disc").string() + " " +
                        PROGRAM_PATH + " --headless --lockstep --frames 3000 --pad-script continue.pad --trace trace.txt");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Msg: "), std::string::npos) << "a fatal report\n" << r.output;
  std::ifstream in(work / "autorun.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
  for (const char* line : {"Loading level->E1A1.lvl", "Processing command 'wait'", "Loading level->Rhythm_Mardrake.lvl",
                           "Processing command 'exitGame'",
                           "Autorun log closed"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  // The frames of the trace's lines that hold `what`.
  std::ifstream traceFile(work / "trace.txt");
  const std::string trace((std::istreambuf_iterator<char>(traceFile)), std::istreambuf_iterator<char>());
  auto framesOf = [&](const std::string& what) {
    std::vector<long> frames;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);)
      if (line.find(what) != std::string::npos) frames.push_back(std::strtol(line.c_str(), nullptr, 10));
    return frames;
  };
  // Pim's question is heard after his greeting, never over it.
  const std::vector<long> hello = framesOf("sound Play_Pim_Hello_01"), ask = framesOf("sound Play_Pim_Ask_01");
  ASSERT_EQ(hello.size(), 1u) << trace;
  ASSERT_EQ(ask.size(), 1u) << trace;
  EXPECT_GT(ask[0], hello[0] + 30) << "half a second or more apart";
  // Every cast member finds its bones and its idle and walk on the shared
  // rig, its shadow card its material, and the engine each texture it names.
  for (const char* line : {"bone not found", "ERROR finding default idle", "ERROR finding default walk",
                           "idle animation not set", "'Shadow_card' was NOT FOUND"})
    EXPECT_EQ(r.output.find(line), std::string::npos) << line << "\n" << r.output;
  for (const char* texture :
       {"ui\\cursor_standard.tga", "ui\\cursor_hand.tga", "ui\\cursor_mouth.tga", "ui\\cursor_feet.tga",
        "ui\\cursor_eye.tga", "ui\\cursor_item.tga", "ui\\cursorActive.tga", "ui\\cursorInactive.tga",
        "ui\\crossHair.tga", "ui\\MenuBackground.tga", "ui\\wii_controller.tga", "ui\\continue_en.tga", "nohome.tif",
        "lights\\default_spot.tga", "lights\\default_spot_falloff.tga", "lights\\default_omni_falloff.tga",
        "lights\\default_fake_spot.tga", "lights\\default_fake_spot_falloff.tga", "_swatch_gray_000.tga",
        "VOLFOG.tga"})
    EXPECT_EQ(r.output.find("'" + std::string(texture) + "' was NOT FOUND"), std::string::npos)
        << texture << "\n" << r.output;
  // Both loading screens, their stars, and the simple cast objects' stock model.
  for (const char* name : {"ui\\standard_loading_screen_en.tga", "ui\\rhythm_game_loading_screen_en.tga",
                           "ui\\standard_stars_left_", "ui\\standard_stars_right_", "ui\\rhythm_stars_left_",
                           "ui\\rhythm_stars_right_", "50GallonDrumGreen.smf"})
    EXPECT_EQ(r.output.find("'" + std::string(name)), std::string::npos) << name << "\n" << r.output;
}

// The rhythm level restarted by its program (the replay a failed song's
// review asks for; the automation calls it two seconds into the song): the
// level's loop runs again in place, with its rhythm control and its song's
// clock going on, and nothing else draws beside it.
TEST_F(SampleDisc, TheRhythmLevelRestartsInPlace) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const fs::path work = root_ / "restart";
  fs::create_directories(work);
  std::ofstream(work / "autorun.txt", std::ios::trunc)
      << "loadLevel(levelname=Rhythm_Mardrake.lvl)\nwait(time=2)\ncall(signature=void reset())\nwait(time=3)\n"
         "exitGame()\n";
  // A held A passes the loading screen's continue prompt.
  std::ofstream(work / "continue.pad", std::ios::trunc)
      << "0 connect=remote\n@disc-open world/Rhythm_Mardrake.lvl\n0 buttons=A\n@sound Play_ChooseItem\n"
         "0 buttons=none\n";
  const ToolRun r = run("cd " + work.string() + " && HOST_DISC_DIR=" + (root_ / "disc").string() + " " +
                        PROGRAM_PATH + " --headless --lockstep --frames 3000 --pad-script continue.pad" +
                        " --trace trace.txt");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("Msg: "), std::string::npos) << "a fatal report\n" << r.output;
  std::ifstream in(work / "autorun.log");
  const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(log.find("**ERROR**"), std::string::npos) << log;
  EXPECT_EQ(log.find("Failed"), std::string::npos) << log;
  EXPECT_NE(log.find("Processing command 'exitGame'"), std::string::npos) << log;

  std::ifstream traceFile(work / "trace.txt");
  const std::string trace((std::istreambuf_iterator<char>(traceFile)), std::istreambuf_iterator<char>());
  // The rhythm control each run of the loop loads, and the song's clock after
  // the second (its time as the trace line gives it).
  std::vector<long> loops;
  std::vector<float> clockAfterRestart;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("vLoadDynamicControl(\"RhythmGameControl.swf\")") != std::string::npos)
      loops.push_back(std::strtol(line.c_str(), nullptr, 10));
    const size_t at = line.find("vSetCurrentSongTimer(");
    if (loops.size() == 2 && at != std::string::npos)
      clockAfterRestart.push_back(std::strtof(line.c_str() + at + 21, nullptr));
  }
  ASSERT_EQ(loops.size(), 2u) << "the level's loop ran again after the restart\n" << trace;
  ASSERT_GE(clockAfterRestart.size(), 2u) << trace;
  EXPECT_GT(clockAfterRestart.back(), clockAfterRestart.front() + 1.0f) << "the song's clock goes on";
}

TEST_F(SampleDisc, ManifestErrorsNameTheLine) {
  const fs::path data = root_ / "data";
  fs::create_directories(data);
  struct Row {
    std::string manifest;
    const char* error;
  } rows[] = {
      {"a.txt WIISET\n", ":1: container and builder expected"},
      {"# c\na.txt NOWHERE copy a\n", ":2: unknown container 'NOWHERE'"},
      {"..\\..\\a.txt loose copy a\n", ":1: bad disc name"},
      {"a.txt loose copy missing.txt\n", "cannot read"},
      {"a.txt loose copy x\nA.TXT loose copy x\n", ":2: 'A.TXT' is listed twice"},
      {"p.pkg loose pkg _bnk:x=nothing\n", "is not built above"},
      {"a.txt loose:1 copy x\n", ":1: only archive members are compressed"},
      {"a.txt WIISET:11 copy x\n", ":1: bad compression type"},
      {"f.fnt WIISET font x\n", ":1: f.fnt: bad line 'x'"},
      {"s.xml WIISET song x\n", ":1: s.xml: line 1: bad song line 'x'"},
  };
  for (const Row& row : rows) {
    std::ofstream(data / "disc.manifest", std::ios::trunc) << row.manifest;
    std::ofstream(data / "x", std::ios::trunc) << "x";
    const ToolRun r = run(std::string(DATATOOL_PATH) + " mkdisc " + (data / "disc.manifest").string() + " " +
                          (root_ / "bad").string());
    EXPECT_EQ(r.status, 1) << row.manifest;
    EXPECT_NE(r.output.find(row.error), std::string::npos) << row.manifest << r.output;
  }
}

// The cast's shared rig and the textures the engine names itself: the checker
// loads each through its loader, and one missing keyframe file or texture
// fails the file that needs it.
TEST_F(SampleDisc, TheRigAndTheEnginesOwnTexturesAreOnTheDisc) {
  ASSERT_EQ(build_.status, 0) << build_.output;
  const ToolRun r = run(check(root_ / "disc"));
  EXPECT_NE(lineOf(r.output, "skeletal\\hero.skb").find("skeleton loaded, 19 bones, 7 animations"), std::string::npos)
      << r.output;
  for (const char* name :
       {"animations\\walk.ani", "animations\\talk.ani", "animations\\dance.ani", "materials\\Shadow_card.mtb",
        "art\\shadow_card.tex", "art\\ui\\cursor_standard.tex", "art\\ui\\cursor_item.tex", "art\\ui\\crossHair.tex",
        "art\\ui\\cursorActive.tex", "art\\ui\\MenuBackground.tex", "art\\ui\\continue_en.tex",
        "art\\lights\\default_omni_falloff.tex", "art\\_swatch_gray_000.tex", "art\\VOLFOG.tex", "art\\nohome.tex"})
    EXPECT_EQ(lineOf(r.output, name).rfind("ok", 0), 0u) << name << "\n" << r.output;
  // The loading screens (the middle of a 2:1 image shown), the eight star
  // frames of each kind, and the stock prop the cast's simple objects,
  // boats and physics balls fall back on, drawn from its parts.
  for (const char* kind : {"standard", "rhythm_game"})
    EXPECT_NE(lineOf(r.output, std::string("art\\ui\\") + kind + "_loading_screen_en.tex").find("GC 32-bit 512 x 256"),
              std::string::npos)
        << kind << "\n" << r.output;
  for (const char* kind : {"standard", "rhythm"})
    for (const char* side : {"left", "right"})
      for (int frame = 0; frame < 4; ++frame) {
        const std::string name =
            std::string("art\\ui\\") + kind + "_stars_" + side + "_" + std::to_string(frame) + ".tex";
        EXPECT_NE(lineOf(r.output, name).find("GC 32-bit 128 x 64"), std::string::npos) << name << "\n" << r.output;
      }
  EXPECT_NE(lineOf(r.output, "models\\50GallonDrumGreen.smb").find("model loaded, 4 parts"), std::string::npos)
      << r.output;
  // The set's and the props' textures carry every level down to one texel,
  // the interface's only the one it is shown at.
  for (const char* name : {"art\\school_floor.tex", "art\\school_trim.tex", "art\\prop_door.tex"})
    EXPECT_NE(lineOf(r.output, name).find("GC 32-bit 64 x 64, 6 mip levels"), std::string::npos) << name << "\n" << r.output;
  EXPECT_EQ(lineOf(r.output, "art\\ui\\cursor_standard.tex").find("mip"), std::string::npos) << r.output;

  const fs::path broken = root_ / "rig_broken";
  fs::remove_all(broken);
  fs::copy(root_ / "disc-staging", broken, fs::copy_options::recursive);
  const fs::path tree = broken / "editData/staging/WII";
  fs::remove(tree / "animations/walk.ani");
  fs::remove(tree / "art/shadow_card.tex");
  {  // a texture with a byte its header's levels do not account for
    std::ofstream(tree / "art/school_floor.tex", std::ios::binary | std::ios::app) << 'x';
  }
  const ToolRun b = run(check(broken));
  EXPECT_EQ(b.status, 1) << b.output;
  EXPECT_NE(lineOf(b.output, "skeletal\\hero.skb").find("animation walk_nelka1: animations\\walk.ani is not on the disc"),
            std::string::npos)
      << b.output;
  EXPECT_NE(lineOf(b.output, "materials\\Shadow_card.mtb").find("its texture art\\shadow_card.tex is not on the disc"),
            std::string::npos)
      << b.output;
  EXPECT_NE(lineOf(b.output, "art\\school_floor.tex").find("6 mip levels, 1 bytes past its levels"), std::string::npos)
      << b.output;
}

// What the rig, keyframe and image descriptions cannot make is named with its line.
TEST_F(SampleDisc, RigAndImageDescriptionErrorsNameTheLine) {
  const fs::path data = root_ / "rig_data";
  fs::create_directories(data);
  const std::string image = "width 4\nheight 4\ntop 000000FF\nbottom 000000FF\n";
  struct Row {
    const char* builder;
    std::string source;
    const char* error;
  } rows[] = {
      {"skeleton", "bone a -1\nbone b 0\nbone c -1\nbone d 1\n", "bone d is not next to its parent's other children"},
      {"skeleton", "bone a -1\nbone b 0\nbone A 1\n", "bone A is listed twice"},
      {"skeleton", "bone a -1\nbone b 2\n", "bad line 'bone b 2'"},
      {"skeleton", "bone a -1\nanimation x x.ani 10 loop\nanimation X y.ani 10 hold\n", "animation X is listed twice"},
      {"skeleton", "bone a -1\nanimation x x.ani 10 spin\n", "bad line 'animation x x.ani 10 spin'"},
      {"animation", "frames 10\nturn a 5 0 0 0\nturn a 2 0 0 0\n", "keys of a's turns out of order"},
      {"animation", "frames 10\nturn a 9 0 0 0\nkey a 10 0 0 0\n", "a key of a is past the end"},
      {"animation", "frames 10\nroot 10 0 0 1\n", "a root motion key is past the end"},
      {"animation", "frames 10\nroot 1 0 0\n", "bad line 'root 1 0 0'"},
      {"skinned", "skeleton s.skl\nbone 0 0 0 -1\npart Body 0\nbox 0 1 0 0 0 1 1 FF0000\n",
       "bad line 'box 0 1 0 0 0 1 1 FF0000': its corners are not min and max"},
      {"skinned", "skeleton s.skl\nbone 0 0 0 -1\npart Body 0\nbox 1 0 0 0 1 1 1 FF0000\n",
       "a box names bone 1, past the bones"},
      {"skinned", "skeleton s.skl\nbone 0 0 0 -1\nbox 0 0 0 0 1 1 1 FF0000\n",
       "boxes show with the model's parts, and it has none"},
      {"skinned", "skeleton s.skl\nbone 0 0 0 1\n", "bad line 'bone 0 0 0 1'"},
      {"tex", image + "polygon FFFFFFFF 0 0 1 1\n", "polygon needs a colour and three corners or more"},
      {"tex", image + "polygon FFFFFF 0 0 1 1 0 1\n", "polygon needs a colour and three corners or more"},
      {"tex", image + "ellipse FFFFFFFF 0.5 0.5 0 0.5\n", "ellipse needs a colour, a centre and two radii"},
      {"tex", image + "radial FFFFFFFF\n", "radial needs a centre and an edge colour"},
      {"model", "material vertex\ncylinder c 0 0 0 1 1 0.5 8 FF0000\n",
       "bad line 'cylinder c 0 0 0 1 1 0.5 8 FF0000': its ends or radius are wrong"},
      {"model", "material vertex\ncylinder c 0 0 0 0 1 -0.5 8 FF0000\n",
       "bad line 'cylinder c 0 0 0 0 1 -0.5 8 FF0000': its ends or radius are wrong"},
      {"model", "material vertex\ncylinder c 0 0 0 0 1 0.5 2 FF0000\n", "bad line 'cylinder c 0 0 0 0 1 0.5 2 FF0000'"},
      {"model", "material vertex\ncylinder c 1 0 0 0 1 0.5 8 FF0000\n", "part c names material 1, past the materials"},
  };
  for (const Row& row : rows) {
    std::ofstream(data / "disc.manifest", std::ios::trunc) << "x.bin WIIART " << row.builder << " x\n";
    std::ofstream(data / "x", std::ios::trunc) << row.source;
    const ToolRun r = run(std::string(DATATOOL_PATH) + " mkdisc " + (data / "disc.manifest").string() + " " +
                          (root_ / "rig_bad").string());
    EXPECT_EQ(r.status, 1) << row.source;
    EXPECT_NE(r.output.find(std::string(":1: x.bin: ") + row.error), std::string::npos) << row.source << r.output;
  }
}

// Dressing a part hides every part of its exclusion group: a character whose
// parts shared one group would show only the last part dressed (the hero's
// head without its body, whose bounds then leave the body out of view).
TEST(CharacterDescription, EachPartIsItsOwnExclusionGroup) {
  const fs::path data = fs::temp_directory_path() / ("character_groups_" + std::to_string(::getpid()));
  fs::remove_all(data);
  fs::create_directories(data);
  {
    std::ofstream manifest(data / "disc.manifest");
    manifest << "x.cib loose character x\n";
    // Each archive needs a member: the same file copied in.
    for (const char* archive : {"WIISET", "WIIART", "WIIMODEL", "WIILANGUAGE", "WIICOMMON", "WIIENSND"})
      manifest << archive << ".bin " << archive << " copy x\n";
  }
  std::ofstream(data / "x") << "name x\nvariant Plain m v\npart Head Bald\npart Body Plain\npart Feet Bare\n";
  const ToolRun r = run(std::string(DATATOOL_PATH) + " mkdisc " + (data / "disc.manifest").string() + " " +
                        (data / "out").string());
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream in(data / "out" / "x.cib", std::ios::binary);
  const std::vector<uint8_t> built((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  // Shown (2), groups 8, 16 and 24 in bits 7 to 13: clear of the head (1),
  // trousers (2) and shirt (4) group bits, which bring on fallback parts.
  SCibFile expected;
  expected.name = "x";
  SCibVariant variant;
  variant.variantName = "Plain";
  variant.modelName = "m";
  variant.voiceName = "v";
  const char* parts[3][2] = {{"Head", "Bald"}, {"Body", "Plain"}, {"Feet", "Bare"}};
  for (int i = 0; i < 3; ++i) {
    SCibPart part;
    part.name = parts[i][0];
    part.flags = 0x2 | uint32_t(8 * (i + 1)) << 7;
    SCibPartVariant look;
    look.name = parts[i][1];
    part.variants = {look};
    variant.parts.push_back(part);
  }
  expected.variants = {variant};
  EXPECT_EQ(built, writeCibFile(expected));

  std::string many;
  for (int i = 0; i < 16; ++i) many += "part P" + std::to_string(i) + " Plain\n";
  std::ofstream(data / "x", std::ios::trunc) << "name x\nvariant Plain m v\n" << many;
  const ToolRun tooMany = run(std::string(DATATOOL_PATH) + " mkdisc " + (data / "disc.manifest").string() + " " +
                              (data / "bad").string());
  EXPECT_EQ(tooMany.status, 1);
  EXPECT_NE(tooMany.output.find(":1: x.cib: a variant has more than 15 parts"), std::string::npos) << tooMany.output;

  // "cloth" dresses the last variant in its model's cloth; before any
  // variant it is refused.
  std::ofstream(data / "x", std::ios::trunc) << "name x\nvariant Plain m v\nvariant Caped c v\ncloth\n";
  const ToolRun caped = run(std::string(DATATOOL_PATH) + " mkdisc " + (data / "disc.manifest").string() + " " +
                            (data / "caped").string());
  ASSERT_EQ(caped.status, 0) << caped.output;
  std::ifstream capedIn(data / "caped" / "x.cib", std::ios::binary);
  const std::vector<uint8_t> capedBuilt((std::istreambuf_iterator<char>(capedIn)), std::istreambuf_iterator<char>());
  SCibFile capedExpected;
  capedExpected.name = "x";
  SCibVariant plain, cape;
  plain.variantName = "Plain";
  plain.modelName = "m";
  plain.voiceName = "v";
  cape.variantName = "Caped";
  cape.modelName = "c";
  cape.voiceName = "v";
  cape.cloth = 1;
  capedExpected.variants = {plain, cape};
  EXPECT_EQ(capedBuilt, writeCibFile(capedExpected));
  std::ofstream(data / "x", std::ios::trunc) << "name x\ncloth\nvariant Plain m v\n";
  const ToolRun early = run(std::string(DATATOOL_PATH) + " mkdisc " + (data / "disc.manifest").string() + " " +
                            (data / "early").string());
  EXPECT_EQ(early.status, 1) << early.output;
  fs::remove_all(data);
}

}  // namespace
