#include "tools/disc/disc_check.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "anim/bonesim.h"
#include "anim/character_info.h"
#include "physics/softbody.h"
#include "anim/skeleton.h"
#include "anim/skeleton_animation.h"
#include "anim/skeleton_graph.h"
#include "anim/skeleton_model.h"
#include "framework/dialog_database.h"
#include "core/fatal.h"
#include "core/file_info.h"
#include "core/file_stream.h"
#include "core/memory_stream.h"
#include "core/message_table.h"
#include "core/package.h"
#include "core/pod.h"
#include "core/scratch_memory.h"
#include "core/tweak_table.h"
#include "cast/flying_camera_hero.h"
#include "cast/songmoveblockactor.h"
#include "framework/actor.h"
#include "framework/entity_class_type.h"
#include "framework/game_base.h"
#include "framework/script_event.h"
#include "framework/script_program.h"
#include "framework/script_vm.h"
#include "framework/streaming_cinemat.h"
#include "host/audio/ak_bank_format.h"
#include "host/audio/ak_sound_engine.h"
#include "host/disc/dvd.h"
#include "host/flashkit/gfx_movie_file.h"
#include "host/flashkit/gfx_player.h"
#include "host/gx/gx.h"
#include "host/gx/gx_host.h"
#include "host/os/os_fatal.h"
#include "host/video/bink.h"
#include "platform/save_banner.h"
#include "platform/sound_engine.h"
#include "framework/subtitle.h"
#include "game/game.h"
#include "render/font.h"
#include "render/material.h"
#include "render/model.h"
#include "effects/pyrelle.h"
#include "effects/pyrelle_effect.h"
#include "render/texture.h"
#include "ui/flash_fonts.h"
#include "tools/reading_time.h"
#include "cast/ui_localization.h"
#include "physics/physics.h"
#include "physics/physics_object_def.h"
#include "physics/sweep.h"
#include "actors/sign.h"
#include "world/water.h"
#include "world/navmesh.h"
#include "world/portal.h"

namespace fs = std::filesystem;

namespace {

// Measures at a song's start in which a mark is never shown to the player.
constexpr int kSongLeadInMeasures = 5;

// A model's packets go to the graphics FIFO as they load: one the checker
// runs by hand, since nothing is drawn.
void attachCheckerFifo() {
  static std::vector<uint8_t> fifo;
  if (fifo.empty()) {
    hostGXSetGpuMode(kGXGpuManual);
    fifo.assign(0x40000, 0);
    GXInit(fifo.data(), uint32_t(fifo.size()));
  }
}

// The programs a check loaded: a disc's programs go with it, so that the
// next disc checked in the process loads its own.
std::vector<std::string> gLoadedPrograms;

// A fatal report unwinds back to the file being checked.
struct FatalRaised {
  std::string message;
};

[[noreturn]] void throwOnExit(int, const char* text) {
  std::string message = text ? text : "";
  if (message.rfind("Msg: ", 0) == 0) message = message.substr(5, message.find('\n') - 5);
  throw FatalRaised{message};
}

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool endsWith(const std::string& s, const char* tail) {
  const size_t n = std::strlen(tail);
  return s.size() >= n && lower(s.substr(s.size() - n)) == tail;
}

std::string baseName(const std::string& name) {
  size_t slash = name.find_last_of("\\/");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  return base.substr(0, base.find('.'));
}

// The whole file through the lookup chain (archive members decompressed).
bool readAll(const std::string& name, std::vector<uint8_t>& bytes, std::string& error) {
  CInStreamFile in(name.c_str(), eFileModeBinary);
  if (!in.ok()) return error = "not found through the file lookup chain", false;
  bytes.clear();
  uint8_t buffer[4096];
  for (int n; (n = in.read(buffer, int(sizeof buffer))) != -1;) {
    if (n == -2) return error = "read error", false;
    bytes.insert(bytes.end(), buffer, buffer + n);
    if (n == 0) break;
  }
  return true;
}

// The last debug line, which says why a loader that only reports false failed.
std::string gLastDebugLine;
void keepDebugLine(const char*, const char* text) {
  gLastDebugLine = text;
  while (!gLastDebugLine.empty() && (gLastDebugLine.back() == '\n' || gLastDebugLine.back() == ' '))
    gLastDebugLine.pop_back();
  for (char& c : gLastDebugLine)
    if (c == '\n') c = ' ';
}

// How long each event of the disc's banks sounds, by lower-case event name
// and then bank: the length the sound engine gives a voice it starts, which
// is what a subtitle stays up for. A looping sound has none (the engine
// reports 0), and a streamed or plug-in sound is not judged.
std::map<std::string, std::map<std::string, double>> gSoundLengths;

void noteBankSounds(const std::vector<uint8_t>& b, const std::string& bank) {
  std::vector<AkBankEventSummary> events;
  // A bank the kit refuses is reported where it is loaded.
  if (b.size() > UINT32_MAX || !akReadBankEvents(b.data(), uint32_t(b.size()), events)) return;
  for (const AkBankEventSummary& e : events) {
    if (e.action != kAkActionPlay || !e.embedded) continue;
    // A bank met twice (a staging file and a package's chunk) keeps its shorter sound.
    auto& lengths = gSoundLengths[lower(e.name)];
    const double length = e.loop ? 0.0 : e.seconds;
    const auto known = lengths.find(bank);
    lengths[bank] = known == lengths.end() ? length : std::min(known->second, length);
  }
}

// One package chunk handler for the check: each bank's sounds are noted,
// then the bank goes to the sound engine as in the game or, without one
// running, is loaded from memory on its own.
std::string gPackageChunkError;
int gPackageBanks = 0;
void checkBankChunk(int32_t type, const char* name, CInStream& stream) {
  uint8_t size[4];
  if (stream.read(size, 4) != 4) return void(gPackageChunkError = std::string(name) + ": short bank chunk");
  const uint32_t n = uint32_t(size[0]) | uint32_t(size[1]) << 8 | uint32_t(size[2]) << 16 | uint32_t(size[3]) << 24;
  if (n > (64u << 20)) return void(gPackageChunkError = std::string(name) + ": bank chunk shorter than its length");
  std::vector<uint8_t> chunk(size, size + 4);
  chunk.resize(size_t(n) + 4);
  if (stream.read(chunk.data() + 4, int(n)) != int(n))
    return void(gPackageChunkError = std::string(name) + ": bank chunk shorter than its length");
  const std::vector<uint8_t> bank(chunk.begin() + 4, chunk.end());
  noteBankSounds(bank, name);
  if (gSound->initialized) {
    CInStreamMemory whole(chunk.data(), int(chunk.size()));
    return packageHandler__bnk(type, name, whole);
  }
  AkBankID id = 0;
  const AKRESULT result = AK::SoundEngine::LoadBank(bank.data(), n, id);
  if (result != AK_Success)
    return void(gPackageChunkError = std::string(name) + ": the audio kit refused the bank (AKRESULT " +
                                     std::to_string(int(result)) + ")");
  AK::SoundEngine::UnloadBank(id);
  ++gPackageBanks;
}

// A streamed cinematic's header, from a file or a package's "_cin" chunk.
// Outside a level its elements stay unresolved: what is checked is the
// header's own form (version, elements, their parts).
bool checkCinematHeader(CInStream& in, const std::string& name, std::string& detail) {
  CStreamingCinemat cinemat;
  char error[kCinematErrorSize] = "";
  if (!cinemat.loadHeader(in, error, name.c_str())) return detail = error, false;
  detail = "streamed cinematic, " + std::to_string(cinemat.frameCount) + " frames at " +
           std::to_string(int(cinemat.framesPerSecond)) + " a second, " + std::to_string(cinemat.elements.n()) +
           " elements";
  return true;
}

std::string gCinematChunkError;
void checkCinematChunk(int32_t, const char* name, CInStream& stream) {
  std::string detail;
  if (!checkCinematHeader(stream, name, detail)) gCinematChunkError = std::string(name) + ": " + detail;
}

int loadedBanks() {
  int n = 0;
  for (const SLoadedBank& bank : gSound->banks) n += bank.bankID != 0;
  return n;
}

// The text tags of the disc's databases (lower case: tags match without
// regard to case), and the tags the movies ask for by "$" with the first
// movie that does.
std::set<std::string> gDatabaseTags;
bool gDatabaseFailed = false;   // a database that did not load: its tags cannot be judged
std::map<std::string, std::pair<std::string, std::string>> gAskedTags;   // lower tag -> tag, asker

// The glyphs of each bitmap font the disc holds (by the name the font cache
// is given, lower case), and the texts the engine draws with its one font
// (the game's title font: every dialog line, which a HUD message or an AI
// node's offer may show, the message list's texts and the signs' messages),
// each with where it comes from. A character the font lacks draws nothing.
std::map<std::string, std::set<uint32_t>> gFontGlyphs;
std::set<std::string> gFontsSeen;
std::vector<std::pair<std::string, std::string>> gDrawnTexts;   // text, where

// Every line of the disc's dialog databases, with where it comes from: a line
// with a sound of its tag's name is spoken, and its subtitle stays up as long
// as that sound.
struct SDialogLine {
  std::string tag, text, where;
};
std::vector<SDialogLine> gDialogLines;

// The characters of `text` the font's glyphs lack (a space, tab or line end
// is drawn without a glyph), each once, in their order.
std::string missingGlyphs(const std::set<uint32_t>& glyphs, const std::string& text) {
  std::string missing;
  for (size_t i = 0; i < text.size();) {
    const char* p = text.c_str() + i;
    const int n = CBitFont::getCharBytes(p);
    uint32_t key = 0;
    for (int b = 0; b < 4; ++b) key |= (b < n && i + size_t(b) < text.size() ? uint32_t(uint8_t(p[b])) : 0u) << (24 - 8 * b);
    const std::string character = text.substr(i, size_t(n));
    if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r' && !glyphs.count(key) &&
        missing.find(character) == std::string::npos)
      missing += character;
    i += size_t(n);
  }
  return missing;
}

// Every whole "$tag" text of a movie's source: not a name of the font map,
// and not the head of a tag the movie builds at run time ("$Flurb_" .. n).
void collectMovieTags(const std::string& movie, const std::string& source) {
  for (size_t at = source.find("\"$"); at != std::string::npos; at = source.find("\"$", at + 1)) {
    size_t end = at + 2;
    while (end < source.size() && (std::isalnum(static_cast<unsigned char>(source[end])) || source[end] == '_')) ++end;
    if (end == at + 2 || end >= source.size() || source[end] != '"') continue;
    const std::string tag = source.substr(at + 2, end - at - 2);
    bool font = false;
    for (const char* name : c_aszMappedFontNames) font = font || tag == name + 1;
    const size_t next = source.find_first_not_of(" \t", end + 1);
    if (font || (next != std::string::npos && source.compare(next, 2, "..") == 0)) continue;
    gAskedTags.emplace(lower(tag), std::make_pair(tag, movie));
  }
}

// A movie of the Flash player (its header, and its source compiled in the
// player's sandbox) or an image a movie shows, read in a kit heap of its own
// when the program has not started the kit.
bool checkFlashFile(const std::vector<uint8_t>& bytes, const std::string& name, std::string& detail) {
  static constexpr size_t kBlock = size_t(16) << 20;
  const bool ownKit = !GSystem::IsInitialized();
  std::unique_ptr<uint8_t[]> block;
  std::unique_ptr<GSysAllocStatic> alloc;
  if (ownKit) {
    block.reset(new uint8_t[kBlock]);
    alloc.reset(new GSysAllocStatic(block.get(), kBlock));
    GSystem::Init(GMemoryHeapDesc(), alloc.get());
  }
  bool ok = false;
  {
    if (endsWith(lower(name), ".gfx")) {
      std::string text, error;
      GKitString compileError;
      if (!gfxReadMovieFile(bytes.data(), bytes.size(), text, error)) {
        detail = error;
      } else if (!gfxCheckMovieSource(name.c_str(), GKitString(text.data(), text.size()), compileError)) {
        detail = compileError.c_str();
      } else {
        detail = "movie, " + std::to_string(text.size()) + " bytes of source";
        ok = true;
        collectMovieTags(name, text);
      }
    } else {
      GKitVector<uint8_t> rgba;
      int width = 0, height = 0;
      ok = gfxDecodeTarga(bytes.data(), bytes.size(), width, height, rgba);
      detail = ok ? "Targa " + std::to_string(width) + " x " + std::to_string(height) : "not a Targa image";
    }
  }
  if (ownKit) GSystem::Destroy();
  return ok;
}

// A loaded level made ready as the game makes it before its first frame: its
// world set, its program (beside "global") and every actor's and cinematic's
// set-up. A class whose set-up fails on the level's data (a missing
// definition, a model without the part it needs) is seen here, not only when
// the game enters the level. Returns the errors, "; " between them; "" when ready.
std::string prepareLevel() {
  CStrList errors, warnings;
  String error;
  if (!gGameBase->loadSet(error, warnings))
    return "set '" + std::string(gGameBase->setFilename) + "': " + std::string(error);
  if (!gGameBase->loadLevelScript(error)) errors.addf("Can't load level script.  %s", static_cast<const char*>(error));
  CEventBase::allowLateBinding = false;
  try {
    gGameBase->setupActors(errors, warnings);
    gGameBase->setupCinemats(errors, warnings);
  } catch (const FatalRaised& fatal) {
    gtfoCalled = 0;
    errors.add(fatal.message.c_str());
  }
  std::string out;
  for (int i = 0; i < errors.count; ++i) out += std::string(out.empty() ? "" : "; ") + errors.get(i);
  return out;
}

// Which frames of a video carry words: a frame is titled when enough
// neighbouring pixels differ sharply in brightness, as the strokes of letters
// do, where a plain colour or a fade has no such edges. Decoded frame by
// frame in order from a playback of its own; a frame that fails to decode
// counts as untitled.
std::vector<bool> titledFrames(const std::string& path) {
  std::vector<bool> titled;
  HBINK bink = BinkOpen(path.c_str(), 0);
  if (!bink) return titled;
  BINKFRAMEBUFFERS buffers;
  BinkGetFrameBuffersInfo(bink, &buffers);
  const uint32_t width = buffers.YABufferWidth, height = buffers.YABufferHeight;
  std::vector<uint8_t> planes[kBinkMaxFrameBuffers];
  for (int i = 0; i < kBinkMaxFrameBuffers; ++i) {
    planes[i].assign(size_t(width) * height, 0);
    buffers.Frames[i].YPlane.Buffer = planes[i].data();
    buffers.Frames[i].YPlane.BufferPitch = width;
    buffers.Frames[i].cRPlane.Buffer = buffers.Frames[i].cBPlane.Buffer = nullptr;
  }
  BinkRegisterFrameBuffers(bink, &buffers);
  // A line of small letters gives hundreds of such edges; noise after
  // compression gives a handful.
  constexpr int kEdgeStep = 48;
  const size_t enough = std::max<size_t>(16, size_t(width) * height / 2000);
  for (uint32_t k = 1; k <= bink->Frames; ++k) {
    bool words = false;
    if (BinkDoFrame(bink) == 0) {
      const uint8_t* y = planes[buffers.FrameNum].data();
      size_t edges = 0;
      for (uint32_t row = 0; row < height; ++row)
        for (uint32_t col = 0; col + 1 < width; ++col)
          edges += std::abs(int(y[row * width + col + 1]) - int(y[row * width + col])) >= kEdgeStep;
      words = edges >= enough;
    }
    titled.push_back(words);
    if (k < bink->Frames) BinkNextFrame(bink);
  }
  BinkClose(bink);   // before the buffers it writes to go
  return titled;
}

// Loads one file; true with what it holds in `detail`, false with the loader's error.
bool checkFile(const std::string& name, const std::string& physical, std::string& detail) {
  std::vector<uint8_t> bytes;
  const std::string l = lower(name);
  if (endsWith(l, ".pod")) {
    for (int i = 0; i < gPod->podCount; ++i)
      if (lower(fs::path(gPod->pods[i]->physicalName).filename().string()) ==
          lower(fs::path(physical).filename().string()))
        return detail = "mounted, " + std::to_string(gPod->pods[i]->entryCount) + " members", true;
    return detail = "archive not mounted", false;
  }
  if (l == "staging.yes")
    return detail = "staging area in use", gUseStagingArea || (detail = "staging area not in use", false);
  if (name[0] != '/' && !readAll(name, bytes, detail)) return false;
  if (endsWith(l, "msglist.txt")) {
    CInStreamFile in(name.c_str(), eFileModeText);
    if (!initMessageFromStream(in, int(bytes.size()), name.c_str())) return detail = "empty message list", false;
    for (int i = 0; i < messageCount; ++i)
      if (textList[i]) gDrawnTexts.push_back({textList[i], name + " \"" + std::string(tagList[i] ? tagList[i] : "") + "\""});
    return detail = std::to_string(messageCount) + " messages", true;
  }
  if (l == "data\\tweak.txt") {
    CInStreamFile in(name.c_str(), eFileModeText);
    gGVars.loadIni(in);
    return detail = "tweak file read", true;
  }
  if (l.rfind("world\\", 0) == 0 && endsWith(l, ".txt") && std::count(l.begin(), l.end(), '\\') == 2) {
    CDialogDatabase db;
    String error;
    if (!db.load(baseName(name).c_str(), error)) return gDatabaseFailed = true, detail = std::string(error), false;
    if (db.count == 0) return gDatabaseFailed = true, detail = "no dialog lines", false;
    for (int i = 0; i < db.count; ++i) {
      gDatabaseTags.insert(lower(static_cast<const char*>(db.entries[i].tag)));
      gDrawnTexts.push_back({static_cast<const char*>(db.entries[i].text),
                             name + " " + static_cast<const char*>(db.entries[i].tag)});
      gDialogLines.push_back({static_cast<const char*>(db.entries[i].tag), static_cast<const char*>(db.entries[i].text),
                              name});
    }
    return detail = std::to_string(db.count) + " dialog lines", true;
  }
  if (l.rfind("materials\\", 0) == 0 && endsWith(l, ".mtb")) {
    const std::string material = name.substr(10, name.size() - 14);
    CMaterial m;
    String error;
    if (!m.load(material.c_str(), error)) return detail = std::string(error), false;
    // Its textures are files of the art folder: one that is missing draws the placeholder.
    for (const textureStruct& t : m.diffuseMap) {
      if (!t.name[0]) continue;
      std::string file = "art\\" + std::string(t.name);
      file = file.substr(0, file.rfind('.')) + ".tex";
      SFileInfo info;
      info.setName(nullptr, file.c_str());
      if (!getFileInfo(&info)) return detail = "its texture " + file + " is not on the disc", false;
    }
    return detail = "material loaded", true;
  }
  if (l.rfind("data\\", 0) == 0 && endsWith(l, ".fnt")) {
    const std::string font = name.substr(5);
    CInStreamFile in(name.c_str(), eFileModeText);
    CBitFont f;
    String error;
    CStrList warnings;
    gFontsSeen.insert(lower(font));
    if (!f.loadFnt(in, font.c_str(), error, warnings)) return detail = std::string(error), false;
    std::set<uint32_t>& glyphs = gFontGlyphs[lower(font)];
    for (uint32_t i = 0; i < f.charCount; ++i)
      if (f.charList[i].key != 0 && f.charList[i].width > 0 && f.charList[i].height > 0) glyphs.insert(f.charList[i].key);
    // Its pages are textures of the art folder.
    int pages = 0;
    for (const textureStruct& t : f.textures) {
      if (!t.name[0]) continue;
      std::string page = "art\\" + std::string(t.name);
      page = page.substr(0, page.rfind('.')) + ".tex";
      SFileInfo info;
      info.setName(nullptr, page.c_str());
      if (!getFileInfo(&info)) return detail = "its page " + page + " is not on the disc", false;
      ++pages;
    }
    return detail = std::to_string(f.charCount) + " glyphs on " + std::to_string(pages) + " pages", true;
  }
  if (l.rfind("data\\subtitle\\", 0) == 0 && endsWith(l, ".subb")) {
    CInStreamFile in(name.c_str(), eFileModeBinary);
    CSubtitleSet set;
    String error;
    if (!set.loadBinary(in, error)) return detail = std::string(error), false;
    return detail = std::to_string(set.lines.size()) + " subtitle lines", true;
  }
  if (endsWith(l, ".cib")) {
    CInStreamFile in(name.c_str(), eFileModeBinary);
    CCharacterInfo info;
    String error;
    if (!info.loadBinary(in, error)) return detail = std::string(error), false;
    return detail = "character " + std::string(info.name) + ", " + std::to_string(info.variantCount) + " variants",
           true;
  }
  if (l.rfind("art\\", 0) == 0 && endsWith(l, ".tex")) {
    CInStreamFile in(name.c_str(), eFileModeBinary);
    STextureEntry texture;
    gLastDebugLine.clear();
    if (!texture.loadOptimized(name.substr(4).c_str(), in, false, false))
      return detail = gLastDebugLine.empty() ? "not a texture the cache can load" : gLastDebugLine, false;
    detail = std::string(getTextureTypeName(texture.type)) + " " + std::to_string(texture.width) + " x " +
             std::to_string(texture.height);
    if (texture.mipCount > 0) detail += ", " + std::to_string(texture.mipCount) + " mip levels";
    const int left = in.getLength() - in.tell();
    texture.release();
    // Bytes the header's levels do not account for: a writer and its header disagree.
    if (left != 0) return detail += ", " + std::to_string(left) + " bytes past its levels", false;
    return true;
  }
  if (l.rfind("models\\", 0) == 0 && endsWith(l, ".smb")) {
    attachCheckerFifo();
    CModel model;
    String error;
    CStrList warnings;
    if (!model.load(name.substr(7, name.size() - 11).c_str(), error, warnings)) return detail = std::string(error), false;
    return detail = "model loaded, " + std::to_string(model.partCount()) + " parts", true;
  }
  if (l.rfind("fx\\", 0) == 0 && endsWith(l, ".pyb")) {
    attachCheckerFifo();   // a model renderer's models load with the effect
    // Quads and strips that name a texture cache it into the game's table.
    if (slotCountTotal == 0) initTexture(kGameTextureSlots);
    gPyrelle->init();
    String error;
    CStrList warnings;
    const bool cached = gPyrelle->cacheEffect(name.substr(3).c_str(), error, warnings);
    const CEffect* effect = cached ? gPyrelle->getEffect(name.substr(3).c_str()) : nullptr;
    detail = effect ? "effect loaded, " + std::to_string(effect->moduleCount) + " modules" : std::string(error);
    gPyrelle->resetEffectCache();
    return effect != nullptr;
  }
  if (l.rfind("physics\\", 0) == 0 && endsWith(l, ".phys2b")) {
    // Through the physics file cache, as an object's set-up asks for it: its
    // models are taken from the model cache (their textures with them, into
    // the game's texture table) and its property records cached.
    attachCheckerFifo();
    if (slotCountTotal == 0) initTexture(kGameTextureSlots);
    String error;
    CStrList warnings;
    const std::string file = name.substr(8, name.size() - 15);
    const CPhysicsFile* physics = getPhysicsFile(file.c_str(), error, warnings);
    if (physics) {
      int components = 0;
      for (int i = 0; i < physics->definitions.n(); ++i) components += physics->definitions[i].components.n();
      detail = "physics file loaded, " + std::to_string(physics->definitions.n()) + " definitions, " +
               std::to_string(components) + " components, " + std::to_string(physics->gibSets.n()) + " gib sets";
      if (warnings.count > 0) detail += ", warning: " + std::string(warnings.get(0));
    } else {
      detail = std::string(error);
    }
    resetPhysicsManager();
    return physics != nullptr;
  }
  if (l.rfind("sets\\", 0) == 0 && endsWith(l, ".wdf")) {
    CInStreamFile in(name.c_str(), eFileModeBinary);
    CWater water;
    String error;
    const bool loaded = water.loadBinary(in, error);
    if (!loaded) return detail = std::string(error), false;
    detail = "water loaded, " + std::to_string(water.frameCount) + " frames of " + std::to_string(water.size) + " x " +
             std::to_string(water.size);
    water.freeMemory();
    return true;
  }
  if (l.rfind("skeletal\\", 0) == 0 && endsWith(l, ".skb")) {
    CSkeleton skeleton;
    String error;  // a skeleton without a transition table is still whole
    CStrList warnings;
    if (!skeleton.load((baseName(name) + ".skl").c_str(), error, warnings)) return detail = std::string(error), false;
    // Every animation the rig plays by name has its keyframe file.
    for (CSkeletalAnimationHierarchyOutput* graph : skeleton.animationOutputs)
      for (CSkeletalAnimation* node : graph->nodes)
        if (node->filename[0] && !node->animationFile)
          return detail = "animation " + std::string(static_cast<const char*>(graph->name)) + ": animations\\" +
                          static_cast<const char*>(node->filename) + " is not on the disc",
                 false;
    return detail = "skeleton loaded, " + std::to_string(skeleton.boneCount) + " bones, " +
                    std::to_string(skeleton.animationOutputs.size()) + " animations",
           true;
  }
  if (l.rfind("skeletal\\", 0) == 0 && endsWith(l, ".bfm")) {
    attachCheckerFifo();
    CDeformableModel model;
    String error;
    if (!model.load(baseName(name).c_str(), error)) return detail = std::string(error), false;
    return detail = "skinned model loaded, " + std::to_string(model.boneCount) + " bones", true;
  }
  if (l.rfind("animations\\", 0) == 0 && endsWith(l, ".ani")) {
    CSkeletalAnimationFile animation;
    String error;
    if (!animation.loadBinary(name.substr(11).c_str(), error)) return detail = std::string(error), false;
    return detail = "animation loaded, " + std::to_string(animation.frameCount) + " frames", true;
  }
  if (l.rfind("cinemats\\", 0) == 0 && endsWith(l, ".cinemat")) {
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    return checkCinematHeader(in, baseName(name) + ".cinemat", detail);
  }
  if (l.rfind("skeletal\\", 0) == 0 && endsWith(l, ".jug")) {
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    CClothSim cloth;
    cloth.load(in);
    if (cloth.boneSimCount <= 0) return detail = "a cloth setup without simulated bones", false;
    return detail = "cloth setup, " + std::to_string(cloth.boneSimCount) + " simulated bones", true;
  }
  if (l.rfind("skeletal\\", 0) == 0 && endsWith(l, ".sbs")) {
    CInStreamMemory in(bytes.data(), int(bytes.size()));
    CSoftBodySim body;
    String error;
    if (!body.load(in, error)) return detail = std::string(error), false;
    if (body.bodyCount <= 0) return detail = "a soft-body setup without bones", false;
    return detail = "soft-body setup, " + std::to_string(body.bodyCount) + " bones, " +
                    std::to_string(body.pairCount) + " welded pairs",
           true;
  }
  if (endsWith(l, ".txt")) return detail = std::to_string(bytes.size()) + " bytes of text", true;
  if (l.rfind("sets\\", 0) == 0 && endsWith(l, ".bst")) {
    String error;
    CStrList warnings;
    const bool loaded = thePortalSet.load(baseName(name).c_str(), error, warnings);
    const int rooms = thePortalSet.getRoomCount();
    const int polygons = gNavMesh ? gNavMesh->polygonCount : 0;
    thePortalSet.unload();
    if (!loaded) return detail = std::string(error), false;
    return detail = "world set loaded, " + std::to_string(rooms) + " rooms, " + std::to_string(polygons) +
                    " navigation polygons",
           true;
  }
  if (l.rfind("world\\", 0) == 0 && endsWith(l, ".lvl") && gGameBase) {
    String error;
    if (!gGameBase->loadLevel(name.substr(6).c_str(), error)) return detail = std::string(error), false;
    int actors = 0;
    std::set<std::string> classes;   // with its sections' actors
    for (CActor* a = gGameBase->firstActor; a; a = a->nextActor) {
      ++actors;
      classes.insert(a->getClassName());
      if (const auto* sign = static_cast<const CSign*>(CEntity::cast(a, CSign::registryEntry.nameHash)))
        gDrawnTexts.push_back({sign->getMessage(), name + " " + a->getName()});
    }
    detail = "level " + std::string(gGameBase->levelName) + " of set '" + gGameBase->setFilename + "', " +
             std::to_string(actors) + " actors; classes:";
    for (const std::string& c : classes) detail += " " + c;
    const std::string prepared = prepareLevel();
    gGameBase->unloadLevel();
    gPortalSet->unload();
    if (!prepared.empty()) return detail = prepared, false;
    return true;
  }
  if (l.rfind("world\\", 0) == 0 && endsWith(l, ".sec") && gGameBase) {
    // A section on its own, as its level reads it (it is also read with the
    // level that lists it).
    String error;
    gGameBase->unloadLevel();
    CInStreamFile in;
    if (!in.open(name.c_str(), eFileModeBinary)) return detail = "cannot open the section", false;
    if (!gGameBase->loadLevelFromStream(in, error)) return detail = std::string(error), false;
    int actors = 0;
    for (CActor* a = gGameBase->firstActor; a; a = a->nextActor) ++actors;
    detail = "section of " + std::to_string(actors) + " actors";
    gGameBase->unloadLevel();
    return true;
  }
  if (l.rfind("data\\songs\\", 0) == 0 && endsWith(l, ".xml")) {
    // Through the song block's own reader; its pairing complaints are faults of the data.
    CSongMoveBlockActor song;
    gLastDebugLine.clear();
    song.ReadXMLData(name.c_str());
    if (!gLastDebugLine.empty()) return detail = gLastDebugLine, false;
    if (song.m_nNumMeasures <= 0) return detail = "a song without measures", false;
    int checks = 0, marks = 0, final = -1;
    for (int m = 0; m < song.m_nNumMeasures; ++m) {
      const SSongMoveBlock& b = song.m_poMeasures[m];
      checks += b.bCheckOn;
      if (b.bFinal) final = m + 1;
      int here = 0;
      for (int k = 0; k < 4; ++k)
        here += (b.nAPress[k] >= 0) + (b.nA1On[k] >= 0) + (b.nA2On[k] >= 0) + (b.nBPress[k] >= 0) +
                (b.nB1On[k] >= 0) + (b.nB2On[k] >= 0) + (b.nXPress[k] >= 0);
      // The judge prompts nothing in the first four measures, and the fifth's
      // prompts go out as the song starts, before the rhythm HUD has loaded:
      // a mark there is judged but never shown.
      if (here > 0 && m < kSongLeadInMeasures)
        return detail = "a mark in measure " + std::to_string(m + 1) + " is never shown to the player (the first " +
                        std::to_string(kSongLeadInMeasures) + " measures are the lead-in)",
               false;
      marks += here;
    }
    return detail = "song of " + std::to_string(song.m_nNumMeasures) + " measures, " + std::to_string(marks) +
                    " marks, " + std::to_string(checks) + " check points, final at measure " + std::to_string(final),
           true;
  }
  if (endsWith(l, ".velmor")) {
    const std::string program = baseName(name);
    String error;
    const bool isGlobal = lower(program) == "global";
    if (!isGlobal && VelmorVirtualMachine::findProgramByName("global") < 0)
      return detail = "its parent program \"global\" is not loaded", false;
    VelmorProgram* p = VelmorVirtualMachine::createProgram(program.c_str(), isGlobal ? nullptr : "global", error);
    CInStreamFile in(name.c_str(), eFileModeBinary);
    if (!p || !p->loadFromStream(in, error)) {
      VelmorVirtualMachine::unloadProgramByName(program.c_str());
      return detail = std::string(error), false;
    }
    detail = "program " + program + " loaded, " + std::to_string(p->codeSize) + " code words";
    // The game holds one level's program at a time, and the level chain calls
    // every level's functions by the same names: a level's program goes once
    // checked, so the next level's exports load too.
    if (isGlobal)
      gLoadedPrograms.push_back(program);
    else
      VelmorVirtualMachine::unloadProgramByName(program.c_str());
    return true;
  }
  if (endsWith(l, ".bnk")) noteBankSounds(bytes, name.substr(name.find_last_of('\\') + 1));
  if (endsWith(l, ".bnk") && gSound->initialized) {
    // Through the sound engine, which reads banks from the disc itself.
    const std::string bank = name.substr(name.find_last_of('\\') + 1);
    gSound->unloadBank(bank.c_str());
    gLastDebugLine.clear();
    if (!gSound->loadBank(bank.c_str()))
      return detail = gLastDebugLine.empty() ? "bank not loaded" : gLastDebugLine, false;
    // Unloaded again, so that the banks checked after it find the memory free.
    gSound->unloadBank(bank.c_str());
    return detail = "bank loaded by the sound engine", true;
  }
  if (endsWith(l, ".bnk")) {
    AkBankID id = 0;
    const AKRESULT result = AK::SoundEngine::LoadBank(bytes.data(), uint32_t(bytes.size()), id);
    if (result != AK_Success)
      return detail = "the audio kit refused the bank (AKRESULT " + std::to_string(int(result)) + ")", false;
    AK::SoundEngine::UnloadBank(id);
    return detail = "bank loaded", true;
  }
  if (endsWith(l, ".ogv") || endsWith(l, ".bik")) {
    HBINK bink = BinkOpen(("/" + physical).c_str(), 0);
    if (!bink) return detail = BinkGetError(), false;
    char seconds[32] = "";
    if (bink->FrameRate > 0)
      std::snprintf(seconds, sizeof seconds, ", %.2f s", double(bink->Frames) * bink->FrameRateDiv / bink->FrameRate);
    detail = std::to_string(bink->Frames) + " frames " + std::to_string(bink->Width) + " x " +
             std::to_string(bink->Height) + seconds;
    const double period = bink->FrameRate > 0 ? double(bink->FrameRateDiv) / bink->FrameRate : 0.0;
    BinkClose(bink);
    const std::vector<bool> titled = titledFrames("/" + physical);
    // Titles: stretches of frames with words on them.
    int count = 0, frames = 0, shortest = 0;
    for (size_t k = 0, run = 0; k <= titled.size(); ++k) {
      if (k < titled.size() && titled[k]) {
        ++run, ++frames;
        continue;
      }
      if (run) ++count, shortest = shortest && shortest < int(run) ? shortest : int(run);
      run = 0;
    }
    char titles[96] = "";
    if (count)
      std::snprintf(titles, sizeof titles, ", %d titled frames in %d title%s (the shortest %.2f s)", frames, count,
                    count == 1 ? "" : "s", shortest * period);
    detail += titles;
    // The credits reel is read: without words on it the credits say nothing.
    if (!count && (endsWith(l, "realcredits.ogv") || endsWith(l, "realcredits.bik")))
      return detail += ": the credits reel has no titled frame", false;
    if (count && shortest * period + 1e-6 < readingSeconds(""))   // not even the shortest reading time
      return detail += ": a title too short to read", false;
    return true;
  }
  if (l.rfind("flash\\", 0) == 0 && endsWith(l, ".txt")) {   // a font atlas's metrics
    const std::string text(bytes.begin(), bytes.end());
    if (text.rfind("font ", 0) != 0) return detail = "not font metrics", false;
    return detail = std::to_string(std::count(text.begin(), text.end(), '\n') - 1) + " glyph metrics", true;
  }
  if (l.rfind("flash\\", 0) == 0 && (endsWith(l, ".gfx") || endsWith(l, ".tga"))) return checkFlashFile(bytes, name, detail);
  if (endsWith(l, ".tga")) {
    std::vector<uint8_t> texels(kWiiSaveIconTextureSize);
    CInStreamFile in(name.c_str(), eFileModeBinary);
    if (getTgaTexData(in, texels.data(), int(texels.size())) != int(texels.size()))
      return detail = "not a tagged texture with a 48 x 48 icon", false;
    return detail = "icon texels read", true;
  }
  if (endsWith(l, ".raw")) {
    std::vector<uint8_t> texels(kWiiSaveBannerTextureSize);
    CInStreamFile in(name.c_str(), eFileModeBinary);
    if (getARGBTexData(in, texels.data(), int(texels.size())) != 0)
      return detail = "missing or short raw banner", false;
    return detail = "banner texels read", true;
  }
  if (endsWith(l, ".pkg")) {
    CInStreamFile in(name.c_str(), eFileModeBinary);
    char error[kPackageErrorSize] = "";
    gPackageChunkError.clear();
    gCinematChunkError.clear();
    gPackageBanks = 0;
    gLastDebugLine.clear();
    const int banksBefore = loadedBanks();
    std::set<std::string> before;
    for (const SLoadedBank& bank : gSound->banks)
      if (bank.bankID != 0) before.insert(bank.name);
    const bool loaded = loadPackage(&in, error);
    const int banks = gSound->initialized ? loadedBanks() - banksBefore : gPackageBanks;
    // The package's banks go again, as a level's go when the game leaves it:
    // kept, every package's banks would add up in the sound engine's memory
    // and a later package would fail for the ones before it.
    std::vector<std::string> added;
    for (const SLoadedBank& bank : gSound->banks)
      if (bank.bankID != 0 && !before.count(bank.name)) added.push_back(bank.name);
    for (const std::string& bank : added) gSound->unloadBank(bank.c_str());
    if (!loaded) return detail = error, false;
    if (!gPackageChunkError.empty()) return detail = gPackageChunkError, false;
    if (!gCinematChunkError.empty()) return detail = gCinematChunkError, false;
    if (!gLastDebugLine.empty()) return detail = gLastDebugLine, false;
    return detail = "package loaded, " + std::to_string(banks) + " banks", true;
  }
  return detail = "no loader for this kind of file", false;
}

// Files of the folder below `top`, as disc names ('\'-separated, relative).
void walk(const fs::path& top, const fs::path& from, std::vector<std::pair<std::string, std::string>>& names,
          bool recurse) {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(from, ec)) {
    if (e.is_directory()) {
      if (recurse) walk(top, e.path(), names, true);
      continue;
    }
    std::string rel = fs::relative(e.path(), top).generic_string();
    std::string disc = rel;
    std::replace(disc.begin(), disc.end(), '/', '\\');
    names.push_back({disc, rel});
  }
}

}  // namespace

int checkDisc(const std::string& directory, FILE* out) {
  const HostExitHook previous = hostSetExitHook(&throwOnExit);
  gRedTextEcho = &keepDebugLine;
  int failed = 0, files = 0;
  auto report = [&](const std::string& name, bool ok, const std::string& detail) {
    ++files;
    failed += !ok;
    std::fprintf(out, "%-7s %-52s %s\n", ok ? "ok" : "FAILED", name.c_str(), detail.c_str());
    std::fflush(out);
  };
  if (!hostDiscMount(directory.c_str())) {
    report(directory, false, "not a readable folder");
    std::fprintf(out, "%d files, %d failed\n", files, failed);
    hostSetExitHook(previous);
    return failed;
  }
  DVDInit();
  CGameBase game;
  try {
    game.initFileSystem();
  } catch (const FatalRaised& fatal) {
    gtfoCalled = 0;
    report("(file system)", false, fatal.message);
    std::fprintf(out, "%d files, %d failed\n", files, failed);
    hostSetExitHook(previous);
    return failed;
  }
  try {
    if (!gSound->init(nullptr, false)) report("(sound engine)", false, "the audio kit did not start");
  } catch (const FatalRaised& fatal) {
    gtfoCalled = 0;
    report("(sound engine)", false, fatal.message);
  }
  // The game's own classes, so that levels and scripts load as in the game.
  // As in the game's start-up the script machine comes first: registering
  // exports natives into it. The class registry outlives a check and the
  // exports outlive it while the machine runs, so a second check in the same
  // process finds them in place; registering again would export every name
  // twice, which is fatal.
  VelmorVirtualMachine::init();
  if (!gActorClassRegistry->findByClassName("CCastMember")) {
    try {
      registerAllClasses();
    } catch (const FatalRaised& fatal) {
      gtfoCalled = 0;
      report("(classes)", false, fatal.message);
    }
  }
  initAnimationSystemClasses();
  // A level is made ready as in the game: its actors' set-up borrows the
  // scratch stack and builds bodies and geoms in the physics world.
  if (!gScratchMemory) initScratchMemory();
  if (!gPhysics->mainWorld) gPhysics->init();
  gSweepObjects->init();
  resetPackageLoadHandlers();
  // Banks in packages go to the sound engine as in the game (their sounds
  // noted on the way); without a running audio kit the check loads each from
  // memory on its own.
  addPackageLoadHandler("_bnk", &checkBankChunk);
  // A level's streamed cinematics: each chunk's header is checked, none is cached.
  addPackageLoadHandler("_cin", &checkCinematChunk);

  // Every file the game could ask for: staging files by their names in the
  // staging tree, otherwise the archives' members and the loose files.
  std::vector<std::pair<std::string, std::string>> names;  // disc name, physical path
  const fs::path root = directory;
  if (gUseStagingArea) {
    fs::path staging;
    std::error_code ec;
    for (const char* p : {"editData/staging/WII", "editdata/staging/wii"})
      if (fs::is_directory(root / p, ec)) staging = root / p;
    std::vector<std::pair<std::string, std::string>> tree;
    if (!staging.empty()) walk(staging, staging, tree, true);
    for (auto& [disc, rel] : tree) names.push_back({disc, fs::relative(staging / rel, root).generic_string()});
    // Loose files outside the tree are not reached by name here; only the
    // marker and the videos, which are opened by their place on the disc.
    std::vector<std::pair<std::string, std::string>> top;
    walk(root, root, top, false);
    if (fs::is_directory(root / "video", ec)) walk(root, root / "video", top, true);
    for (auto& [disc, rel] : top)
      if (lower(disc) == "staging.yes")
        names.push_back({disc, rel});
      else if (endsWith(disc, ".ogv") || endsWith(disc, ".bik"))
        names.push_back({"/" + rel, rel});
  } else {
    for (int i = 0; i < gPod->podCount; ++i)
      for (int j = 0; j < gPod->pods[i]->entryCount; ++j)
        if (const char* member = gPod->pods[i]->entryName(j)) names.push_back({member, gPod->pods[i]->physicalName});
    walk(root, root, names, true);
  }
  // Parents before their children: the shared program loads first.
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
    const bool aFirst = lower(a.first) == "world\\global.velmor", bFirst = lower(b.first) == "world\\global.velmor";
    if (aFirst != bFirst) return aFirst;
    return lower(a.first) < lower(b.first);
  });
  for (const auto& [name, physical] : names) {
    std::string detail;
    bool ok = false;
    try {
      ok = checkFile(name, physical, detail);
    } catch (const FatalRaised& fatal) {
      gtfoCalled = 0;
      detail = fatal.message;
    }
    if (ok && name[0] != '/') {
      SFileInfo info;
      info.setName(nullptr, name.c_str());
      if (getFileInfo(&info) && info.compression != 0)
        detail += " (stored with compression " + std::to_string(info.compression) + ")";
    }
    report(name, ok, detail);
  }
  // Every tag a movie or the program's screens show by name has its text in
  // one of the disc's databases, or the screen shows the raw tag.
  // (A database that failed has been reported; what it would have held is not known.)
  for (int i = 0; i < kScreenTextTagCount; ++i)
    gAskedTags.emplace(lower(kScreenTextTags[i]), std::make_pair(std::string(kScreenTextTags[i]), "the program's screens"));
  for (const auto& [key, asked] : gAskedTags)
    if (!gDatabaseFailed && !gDatabaseTags.count(key))
      report("$" + asked.first, false, "asked for by " + asked.second + ", in no text database");
  gAskedTags.clear();
  gDatabaseTags.clear();
  gDatabaseFailed = false;
  {
    // The game draws its own texts with its title font, and stops when that
    // font is missing. (A font that did not load has been reported.)
    const std::string font = lower(std::string(kTitleFontName) + ".fnt");
    const auto glyphs = gFontGlyphs.find(font);
    if (!gFontsSeen.count(font)) {
      report("data\\" + std::string(kTitleFontName) + ".fnt", false, "the game's font is not on the disc");
    } else if (glyphs != gFontGlyphs.end()) {
      // Each text once, however many places show it.
      std::set<std::string> judged;
      for (const auto& [text, where] : gDrawnTexts) {
        if (!judged.insert(text).second) continue;
        const std::string missing = missingGlyphs(glyphs->second, text);
        if (!missing.empty())
          report(where, false, "\"" + text + "\" uses \"" + missing + "\", which the font " + font + " has no glyph for");
      }
    }
  }
  gFontGlyphs.clear();
  gFontsSeen.clear();
  gDrawnTexts.clear();
  // A spoken line's subtitle lasts its voice: each sound of its tag's name
  // must last as long as its text takes to read.
  for (const SDialogLine& line : gDialogLines) {
    const auto sounds = gSoundLengths.find(lower(line.tag));
    if (sounds == gSoundLengths.end()) continue;
    const double read = readingSeconds(line.text);
    // A level's lines are spoken beside the level's own bank, when it holds
    // their sounds; other lines by whichever bank does.
    const std::string own = lower(baseName(line.where)) + ".bnk";
    std::string shortest;
    double least = 0.0;
    for (const auto& [bank, seconds] : sounds->second)
      if (lower(bank) == own) shortest = bank, least = seconds;
    for (const auto& [bank, seconds] : sounds->second)
      if (lower(shortest) != own && (shortest.empty() || seconds < least)) shortest = bank, least = seconds;
    char detail[256];
    if (least + 5e-4 < read)
      std::snprintf(detail, sizeof detail, "\"%s\" takes %.2f s to read; its sound in %s lasts %.2f s%s",
                    line.text.c_str(), read, shortest.c_str(), least, least == 0.0 ? " (it loops)" : "");
    else
      std::snprintf(detail, sizeof detail, "spoken for %.2f s (%s), read in %.2f s", least, shortest.c_str(), read);
    report(line.where + " " + line.tag, least + 5e-4 >= read, detail);
  }
  gDialogLines.clear();
  gSoundLengths.clear();
  {
    // The disc probe reads the first bytes of the icon at the top of the disc itself.
    DVDFileInfo file;
    const bool probe = DVDOpen("/icon.tga", &file) && file.length >= 32;
    if (file.hostFd >= 0) DVDClose(&file);
    report("/icon.tga", probe, probe ? "the disc probe can read it" : "missing or shorter than 32 bytes");
  }
  for (auto it = gLoadedPrograms.rbegin(); it != gLoadedPrograms.rend(); ++it)
    VelmorVirtualMachine::unloadProgramByName(it->c_str());
  gLoadedPrograms.clear();
  std::fprintf(out, "%d files, %d failed\n", files, failed);
  std::fflush(out);
  hostSetExitHook(previous);
  return failed;
}

int listCreatableClasses(FILE* out) {
  const HostExitHook previous = hostSetExitHook(&throwOnExit);
  int status = 0;
  // Registering exports natives into the script machine, which must run.
  VelmorVirtualMachine::init();
  try {
    if (!gActorClassRegistry->findByClassName("CCastMember")) registerAllClasses();
    for (int i = 0; i < gActorClassRegistry->count; ++i)
      if (gActorClassRegistry->types[i]->createFunction) std::fprintf(out, "%s\n", gActorClassRegistry->types[i]->name);
  } catch (const FatalRaised& fatal) {
    gtfoCalled = 0;
    std::fprintf(out, "FAILED (classes) %s\n", fatal.message.c_str());
    status = 1;
  }
  std::fflush(out);
  hostSetExitHook(previous);
  return status;
}
