#include "tools/disc_builder.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "core/string_utils.h"
#include "tools/ani_writer.h"
#include "tools/bfm_writer.h"
#include "tools/cib_writer.h"
#include "tools/disc_media_builder.h"
#include "tools/disc_physics_builders.h"
#include "tools/font_atlas_writer.h"
#include "tools/font_file_writer.h"
#include "tools/level_writer.h"
#include "tools/model_writer.h"
#include "tools/packet_writer.h"
#include "tools/skb_writer.h"
#include "tools/subb_writer.h"
#include "tools/tex_file_writer.h"
#include "tools/material_writer.h"
#include "tools/package_writer.h"
#include "tools/pod_writer.h"
#include "tools/reading_time.h"
#include "tools/sound_bank_writer.h"
#include "tools/flash_data_builder.h"
#include "tools/targa_writer.h"
#include "host/audio/ak_sound_engine.h"
#include "tools/song_writer.h"
#include "tools/tga_writer.h"
#include "tools/velmor_assembler.h"
#include "tools/video_writer.h"
#include "tools/voice_writer.h"
#include "tools/wav_writer.h"
#include "tools/world_writer.h"
#include "tools/world_writer_scene.h"

namespace fs = std::filesystem;

namespace {

const char* const kArchives[] = {"WIISET", "WIIART", "WIIMODEL", "WIILANGUAGE", "WIICOMMON", "WIIENSND"};

bool isArchive(const std::string& container) {
  for (const char* a : kArchives)
    if (container == a) return true;
  return false;
}

bool readFile(const fs::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

// "key value..." lines of a description; '#' starts a comment line.
std::map<std::string, std::string> readDescription(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key, rest;
    if (!(words >> key) || key[0] == '#') continue;
    std::getline(words >> std::ws, rest);
    keys[key] = rest;
  }
  return keys;
}

bool parseInt(const std::string& text, int low, int high, int& value) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < low || v > high) return false;
  value = int(v);
  return true;
}

bool buildBank(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  std::istringstream in(text);
  std::string bankName;
  struct Item {
    std::vector<std::string> words;
  };
  std::vector<Item> items;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Item item;
    for (std::string w; words >> w;) item.words.push_back(w);
    if (item.words.empty() || item.words[0][0] == '#') continue;
    if (item.words[0] == "name" && item.words.size() == 2)
      bankName = item.words[1];
    else
      items.push_back(item);
  }
  if (bankName.empty()) return error = "the bank has no name", false;
  CSoundBankWriter bank(bankName);
  for (const Item& item : items) {
    const std::vector<std::string>& w = item.words;
    if (w[0] == "play" && w.size() >= 4) {
      const double frequency = std::atof(w[2].c_str()), seconds = std::atof(w[3].c_str());
      // A minute holds a song: its music plays once through.
      if (frequency <= 0 || seconds <= 0 || seconds > 60) return error = "bad tone in event " + w[1], false;
      uint8_t bus = 0;  // effects
      bool loop = false;
      float tempo = 0.0f;
      for (size_t i = 4; i < w.size(); ++i) {
        if (w[i].rfind("tempo=", 0) == 0) {
          tempo = float(std::atof(w[i].c_str() + 6));
          if (!(tempo > 0.0f && tempo < 1000.0f)) return error = "bad tempo in event " + w[1], false;
        } else if (w[i] == "effects")
          bus = 0;
        else if (w[i] == "dialog")
          bus = 1;
        else if (w[i] == "music")
          bus = 2;
        else if (w[i] == "ambience")
          bus = 3;
        else if (w[i] == "loop")
          loop = true;
        else
          return error = "unknown word '" + w[i] + "' in event " + w[1], false;
      }
      if (tempo > 0.0f) {
        // A tempo makes the sound engine report its beats: the song's clock.
        SoundBankMedium medium;
        medium.id = AK::SoundEngine::GetIDFromString(w[1].c_str());
        medium.wav = writeToneWav(frequency, seconds, 0.4, 24000);
        SoundBankEvent event;
        event.name = w[1];
        event.mediaID = medium.id;
        event.bus = bus;
        event.loop = loop;
        event.tempo = tempo;
        bank.medium(medium).event(event);
      } else {
        bank.playEvent(w[1], writeToneWav(frequency, seconds, 0.4, 24000), bus, 1.0f, loop);
      }
    } else if (w[0] == "voice" && w.size() >= 5) {
      // "voice <event> <seconds> <bus> <text>": the text spoken, lasting
      // exactly the seconds stated (the subtitle's time follows it).
      const double seconds = std::atof(w[2].c_str());
      if (!(seconds > 0 && seconds <= 30)) return error = "bad length in voice event " + w[1], false;
      static const std::map<std::string, uint8_t> buses = {{"effects", 0}, {"dialog", 1}, {"music", 2}, {"ambience", 3}};
      auto b = buses.find(w[3]);
      if (b == buses.end()) return error = "unknown bus '" + w[3] + "' in voice event " + w[1], false;
      std::string spoken;
      for (size_t i = 4; i < w.size(); ++i) spoken += (i > 4 ? " " : "") + w[i];
      bank.playEvent(w[1], writeVoiceWav(spoken, seconds, 24000), b->second, 1.0f, false);
    } else if (w[0] == "action" && w.size() == 3) {
      static const std::map<std::string, uint32_t> actions = {
          {"stop", 2}, {"pause", 3}, {"resume", 4}, {"mute", 5}, {"unmute", 6}};
      auto a = actions.find(w[2]);
      if (a == actions.end()) return error = "unknown action '" + w[2] + "'", false;
      bank.actionEvent(w[1], a->second);
    } else {
      return error = "malformed event line starting '" + w[0] + "'", false;
    }
  }
  out = bank.bytes();
  return true;
}

// A reel's cards: "card <seconds> <heading> | <line> | ...", the heading in
// the title's font, size and colour, the lines under it in "card_font",
// "card_size" and "card_colour"; each fades in and out over "fade" frames
// around the seconds it stands still, which must be at least the time its
// words take to read. The cards follow one another and make the reel's frames.
bool buildVideoCards(const std::string& text, std::map<std::string, std::string>& d, SVideoWriterOptions& options,
                     std::string& error) {
  std::istringstream in(text);
  int fade = 0, at = 0, lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    std::istringstream words(line);
    std::string key, seconds, rest;
    if (!(words >> key) || key != "card") continue;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (!d["frames"].empty()) return error = where + "a reel of cards takes its frames from them", false;
    int titleSize = 0, cardSize = 0;
    if (d["title_font"].empty() || !parseInt(d["title_size"], 4, 256, titleSize) || d["title_colour"].size() != 6 ||
        d["card_font"].empty() || !parseInt(d["card_size"], 4, 256, cardSize) || d["card_colour"].size() != 6 ||
        !parseInt(d["fade"], 0, 60, fade))
      return error = where + "cards need title_font, title_size, title_colour, card_font, card_size, card_colour "
                             "(RRGGBB) and fade (frames)",
             false;
    words >> seconds;
    std::getline(words >> std::ws, rest);
    char* end = nullptr;
    const double still = std::strtod(seconds.c_str(), &end);
    std::vector<std::string> lines;
    for (size_t from = 0; from <= rest.size();) {
      size_t bar = rest.find('|', from);
      if (bar == std::string::npos) bar = rest.size();
      std::string l = rest.substr(from, bar - from);
      l.erase(0, l.find_first_not_of(' '));
      l.erase(l.find_last_not_of(' ') + 1);
      if (!l.empty()) lines.push_back(l);
      from = bar + 1;
    }
    if (seconds.empty() || *end || !(still > 0 && still <= 60) || lines.empty())
      return error = where + "a card is \"card <seconds> <heading> | <line> ...\"", false;
    std::string all;
    for (const std::string& l : lines) all += (all.empty() ? "" : " ") + l;
    const double read = readingSeconds(all);
    if (still + 1e-9 < read) {
      char why[160];
      std::snprintf(why, sizeof why, "the card \"%s\" stands %.2f s; its words take %.2f s to read", lines[0].c_str(),
                    still, read);
      return error = where + why, false;
    }
    SVideoWriterOptions::SCard card;
    card.first = at;
    card.fadeFrames = fade;
    card.frames = 2 * fade + int(std::ceil(still * options.framesPerSecond - 1e-9));
    card.image.assign(size_t(options.width) * size_t(options.height) * 4, 0);
    // The heading and its lines stacked about the middle, each a line and a
    // half apart.
    std::vector<int> sizes;
    for (size_t i = 0; i < lines.size(); ++i) sizes.push_back(i == 0 ? titleSize : cardSize);
    double height = 0;
    for (int size : sizes) height += 1.5 * size;
    double top = (options.height - height) / 2;
    for (size_t i = 0; i < lines.size(); ++i) {
      const std::string& colour = d[i == 0 ? "title_colour" : "card_colour"];
      const uint32_t rgba = (uint32_t(std::strtoul(colour.c_str(), nullptr, 16)) << 8) | 0xFF;
      const float cy = float((top + 0.75 * sizes[i]) / options.height);
      if (!paintTextLine(d[i == 0 ? "title_font" : "card_font"], lines[i], sizes[i], rgba, 0.5f, cy, options.width,
                         options.height, card.image, error))
        return error = where + error, false;
      top += 1.5 * sizes[i];
    }
    at += card.frames;
    if (at > 600) return error = where + "the cards run past 600 frames", false;
    options.cards.push_back(std::move(card));
  }
  if (!options.cards.empty()) options.frames = at;
  return true;
}

bool buildVideo(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  std::map<std::string, std::string> d = readDescription(text);
  SVideoWriterOptions options;
  // A reel of cards takes its frames from them.
  const bool cards = d.count("card") != 0;
  if (!parseInt(d["width"], 2, 640, options.width) || !parseInt(d["height"], 2, 480, options.height) ||
      (!cards && !parseInt(d["frames"], 1, 600, options.frames)) || !parseInt(d["fps"], 1, 60, options.framesPerSecond) ||
      options.width % 2 || options.height % 2)
    return error = "width, height (even), frames and fps are needed", false;
  options.colours.clear();
  std::istringstream colours(d["colours"]);
  for (std::string c; colours >> c;) options.colours.push_back(uint32_t(std::strtoul(c.c_str(), nullptr, 16)));
  options.sound = d["sound"] == "yes";
  // A title: "title <words>", in "title_font <file>" at "title_size <pixels>"
  // and "title_colour RRGGBB", centred.
  if (!d["title"].empty()) {
    int size = 0;
    const std::string& colour = d["title_colour"];
    if (d["title_font"].empty() || !parseInt(d["title_size"], 4, 256, size) || colour.size() != 6)
      return error = "a title needs title_font, title_size and title_colour (RRGGBB)", false;
    options.overlay.assign(size_t(options.width) * size_t(options.height) * 4, 0);
    const uint32_t rgba = (uint32_t(std::strtoul(colour.c_str(), nullptr, 16)) << 8) | 0xFF;
    if (!paintTextLine(d["title_font"], d["title"], size, rgba, 0.5f, 0.5f, options.width, options.height,
                       options.overlay, error))
      return false;
  }
  if (!buildVideoCards(text, d, options, error)) return false;
  out = writeTestVideo(options, &error);
  return !out.empty();
}

// A material record from its description: "alpha", "cull", "blend" and
// "poly" numbers, "self" (RRGGBB, or "none") and "diffuse" (a texture name).
bool buildMaterial(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SMaterialRecord m;
  for (const auto& [key, value] : readDescription(text)) {
    int n = 0;
    if (key == "alpha" && parseInt(value, 0, 8, n))
      m.alphaMode = n;
    else if (key == "cull" && parseInt(value, 0, 3, n))
      m.cullMode = n;
    else if (key == "blend" && parseInt(value, 0, 4, n))
      m.blendMode = n;
    else if (key == "poly" && parseInt(value, 0, 15, n))
      m.polyFlags = uint32_t(n);
    else if (key == "self" && value == "none")
      m.selfIlluminationColor = -1;
    else if (key == "self" && value.size() == 6)
      m.selfIlluminationColor = int32_t(std::strtoul(value.c_str(), nullptr, 16));
    else if (key == "diffuse" && !value.empty() && value.size() < 256)
      m.textures[0] = value;
    else
      return error = "bad material line '" + key + " " + value + "'", false;
  }
  out = writeMaterialRecord(m);
  return true;
}

// The lines of a timeline cinematic: "cinematproperty <cinemat> <key>
// <value>" (its properties block), "event <cinemat> <event class>" (the next
// event, in start-time order) and "eventproperty <cinemat> <key> <value>"
// (a property of its last event).
bool buildLevelCinematLine(SLevelDesc& level, const std::string& key, const std::string& cinematName,
                           const std::string& word, std::istringstream& rest, std::string& error) {
  SLevelCinematDesc* cinemat = nullptr;
  for (SLevelCinematDesc& candidate : level.cinemats)
    if (candidate.name == cinematName) cinemat = &candidate;
  if (!cinemat) return error = key + " of an unknown cinematic '" + cinematName + "'", false;
  std::string value;
  std::getline(rest >> std::ws, value);
  if (key == "event") {
    if (!value.empty()) return error = "an event line names its class only", false;
    cinemat->events.push_back({word, {}});
  } else if (key == "cinematproperty") {
    cinemat->properties.push_back({word, value});
  } else {
    if (cinemat->events.empty()) return error = "a property of cinematic '" + cinematName + "' before its first event", false;
    cinemat->events.back().properties.push_back({word, value});
  }
  return true;
}

// A level file from its description, one item a line: "version <n>", "set
// <world set>", "actor <name> <class>", "property <actor> <key> <value>",
// "hero <n> <actor>", "group <name> <actor> ...", "section <tag> <name>",
// "cinemat <name>", "classversion <class> <n>" (the actor-version list: the
// version the class's properties are written in), "block <actor> <block>[/
// <inner block>...] <key> <value>" (a property in a block of the actor's, such
// as a path's "Keys/Key_0"). A section file ("<name>.sec",
// read from within its level's file) is written from the same lines without
// the version item; a version or world set there would overwrite the level's
// own, so a section's description may not give either.
bool buildLevel(const std::string& text, std::vector<uint8_t>& out, std::string& error, bool section = false) {
  SLevelDesc level;
  level.writeVersion = !section;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key, a, b;
    if (!(words >> key) || key[0] == '#') continue;
    if (section && (key == "version" || key == "set")) return error = "a section takes its level's " + key, false;
    if (key == "version" && (words >> a) && parseInt(a, 0, 1000, level.version)) {
    } else if (key == "set" && (words >> a)) {
      level.setFilename = a;
    } else if (key == "actor" && (words >> a >> b)) {
      level.actors.push_back({a, b, {}, {}});
    } else if (key == "property" && (words >> a >> b)) {
      std::string value;
      std::getline(words >> std::ws, value);
      SLevelActorDesc* actor = nullptr;
      for (SLevelActorDesc& candidate : level.actors)
        if (candidate.name == a) actor = &candidate;
      if (!actor) return error = "property of an unknown actor '" + a + "'", false;
      actor->properties.push_back({b, value});
    } else if (key == "block" && (words >> a >> b)) {
      // "block <actor> <block>[/<inner block>...] <key> <value>": a property
      // inside a block of the actor's (blocks are made as first named).
      std::string name, value;
      if (!(words >> name)) return error = "bad level line '" + line + "'", false;
      std::getline(words >> std::ws, value);
      SLevelActorDesc* actor = nullptr;
      for (SLevelActorDesc& candidate : level.actors)
        if (candidate.name == a) actor = &candidate;
      if (!actor) return error = "block of an unknown actor '" + a + "'", false;
      std::vector<SLevelBlockDesc>* blocks = &actor->blocks;
      SLevelBlockDesc* inside = nullptr;
      std::istringstream path(b);
      for (std::string step; std::getline(path, step, '/');) {
        if (step.empty()) return error = "bad block path '" + b + "'", false;
        inside = nullptr;
        for (SLevelBlockDesc& candidate : *blocks)
          if (candidate.name == step) inside = &candidate;
        if (!inside) inside = &blocks->emplace_back(SLevelBlockDesc{step, {}, {}});
        blocks = &inside->blocks;
      }
      if (!inside) return error = "bad block path '" + b + "'", false;
      inside->properties.push_back({name, value});
    } else if (key == "hero" && (words >> a >> b)) {
      level.heroes.push_back({"hero_" + a, b});
    } else if (key == "group" && (words >> a)) {
      SLevelGroupDesc group{a, {}};
      while (words >> b) group.members.push_back(b);
      level.groups.push_back(group);
    } else if (key == "section" && (words >> a >> b)) {
      level.sections.push_back({a, b});
    } else if (key == "cinemat" && (words >> a)) {
      level.cinemats.push_back({a, {}, {}});
    } else if ((key == "cinematproperty" || key == "event" || key == "eventproperty") && (words >> a >> b)) {
      if (!buildLevelCinematLine(level, key, a, b, words, error)) return false;
    } else if (key == "classversion" && (words >> a >> b)) {
      int version = 0;
      if (!parseInt(b, 1, 1000, version)) return error = "bad level line '" + line + "'", false;
      level.actorVersions.push_back({a, version});
    } else {
      return error = "bad level line '" + line + "'", false;
    }
  }
  const std::string written = writeLevelText(level);
  out.assign(written.begin(), written.end());
  return true;
}

std::vector<std::pair<int32_t, int32_t>> gSkeletonClasses;
// Skinned boxes: position, normal, texture coordinates and a colour with alpha.
constexpr uint32_t kSkinnedBoxFlags = 0x1 | 0x8 | 0x10 | 0x40000;
// Rigid parts: position, normal and colour 0; their material takes the colour.
constexpr uint32_t kRigidPartFlags = 0x1 | 0x8 | 0x20000;
constexpr uint32_t kMaterialVertexColour = 0x100000;
std::vector<std::string> gSkeletonClassNames;
std::function<bool(SNavMeshDesc&, std::string&)> gNavClearances;

// The words of each line of a description; '#' starts a comment line.
std::vector<std::vector<std::string>> descriptionLines(const std::string& text) {
  std::vector<std::vector<std::string>> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty() && w[0][0] != '#') lines.push_back(w);
  }
  return lines;
}

// The text of a line after its first `skip` words.
std::string restOf(const std::vector<std::string>& w, size_t skip) {
  std::string text;
  for (size_t i = skip; i < w.size(); ++i) text += (i > skip ? " " : "") + w[i];
  return text;
}

bool parseInts(const std::vector<std::string>& w, size_t from, int count, int low, int high, int* out) {
  if (w.size() < from + size_t(count)) return false;
  for (int i = 0; i < count; ++i)
    if (!parseInt(w[from + i], low, high, out[i])) return false;
  return true;
}

bool parseFloats(const std::vector<std::string>& w, size_t from, int count, float* out) {
  if (w.size() < from + size_t(count)) return false;
  for (int i = 0; i < count; ++i) {
    char* end = nullptr;
    out[i] = std::strtof(w[from + i].c_str(), &end);
    if (*end || !std::isfinite(out[i])) return false;
  }
  return true;
}

std::string badLine(const std::vector<std::string>& w) { return "bad line '" + restOf(w, 0) + "'"; }

// A bitmap font (version 2) and its page, rasterised from TrueType (the
// FreeType writer): "truetype <file>", "size <pixels>", "characters <first>
// <last>" (codes within 33..126) and "metrics <spacing> <line gap> <shadow x>
// <shadow y>"; the line height is the font's own.
struct SBitmapFontDesc {
  std::string file;
  int size = 0, first = 33, last = 126;
  SFontFileMetrics metrics;
};

bool rasteriseFontDescription(const std::string& text, SBitmapFontDesc& desc, SBitmapFont& font, std::string& error) {
  for (const auto& w : descriptionLines(text)) {
    int v[4];
    if (w[0] == "truetype" && w.size() == 2) {
      desc.file = w[1];
    } else if (w[0] == "size" && w.size() == 2 && parseInts(w, 1, 1, 4, 64, v)) {
      desc.size = v[0];
    } else if (w[0] == "characters" && w.size() == 3 && parseInts(w, 1, 2, 33, 126, v) && v[0] <= v[1]) {
      desc.first = v[0];
      desc.last = v[1];
    } else if (w[0] == "metrics" && w.size() == 5 && parseInts(w, 1, 4, -64, 64, v)) {
      desc.metrics.spacing = v[0];
      desc.metrics.lineGap = v[1];
      desc.metrics.shadowX = v[2];
      desc.metrics.shadowY = v[3];
    } else {
      return error = badLine(w), false;
    }
  }
  if (desc.file.empty() || desc.size == 0) return error = "a font needs its truetype file and size", false;
  if (!rasteriseBitmapFont(desc.file, desc.size, uint32_t(desc.first), uint32_t(desc.last), font, error)) return false;
  desc.metrics.lineHeight = font.cellHeight;
  return true;
}

bool buildFont(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SBitmapFontDesc desc;
  SBitmapFont font;
  if (!rasteriseFontDescription(text, desc, font, error)) return false;
  std::vector<SFontV2Glyph> glyphs;
  for (const SBitmapFontCell& c : font.cells) glyphs.push_back({c.character, c.x, c.y, c.width, c.height, 0});
  const std::string written = writeFontFileV2(desc.metrics, glyphs);
  out.assign(written.begin(), written.end());
  return true;
}

// The same font's page: 32-bit texels in the GPU's tiled layout, one level.
bool buildFontPage(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SBitmapFontDesc desc;
  SBitmapFont font;
  if (!rasteriseFontDescription(text, desc, font, error)) return false;
  STexFileHeader header;
  header.type = 17;
  header.width = font.pageWidth;
  header.height = font.pageHeight;
  out = writeTexFile(header, texPayloadGC32Bit(font.rgba, font.pageWidth, font.pageHeight, 0));
  return true;
}

// One visible part of a rigid model: an upright cylinder of `sides` flat
// faces, its two ends closed, every corner coloured `colour`.
SModelPartDesc cylinderPart(const std::string& name, int material, float x, float z, float bottom, float top,
                            float radius, int sides, uint32_t colour) {
  std::vector<SPacketVertex> vertices;
  std::vector<uint16_t> triangles;
  auto corner = [&](float px, float py, float pz, float nx, float ny, float nz) {
    SPacketVertex v;
    v.position[0] = px, v.position[1] = py, v.position[2] = pz;
    v.normal[0] = nx, v.normal[1] = ny, v.normal[2] = nz;
    for (int c = 0; c < 4; ++c) v.color0[c] = c < 3 ? uint8_t(colour >> (16 - 8 * c)) : 255;
    vertices.push_back(v);
    return uint16_t(vertices.size() - 1);
  };
  const float step = 6.28318530718f / float(sides);
  for (int i = 0; i < sides; ++i) {
    const float a0 = step * float(i), a1 = step * float(i + 1), mid = (a0 + a1) / 2;
    const float nx = std::cos(mid), nz = std::sin(mid);
    const uint16_t lo0 = corner(x + radius * std::cos(a0), bottom, z + radius * std::sin(a0), nx, 0, nz);
    const uint16_t lo1 = corner(x + radius * std::cos(a1), bottom, z + radius * std::sin(a1), nx, 0, nz);
    const uint16_t hi1 = corner(x + radius * std::cos(a1), top, z + radius * std::sin(a1), nx, 0, nz);
    const uint16_t hi0 = corner(x + radius * std::cos(a0), top, z + radius * std::sin(a0), nx, 0, nz);
    for (uint16_t k : {lo0, hi0, hi1, lo0, hi1, lo1}) triangles.push_back(k);
  }
  for (int end = 0; end < 2; ++end) {
    const float y = end ? top : bottom, ny = end ? 1.0f : -1.0f;
    const uint16_t centre = corner(x, y, z, 0, ny, 0);
    const uint16_t first = uint16_t(vertices.size());
    for (int i = 0; i < sides; ++i)
      corner(x + radius * std::cos(step * float(i)), y, z + radius * std::sin(step * float(i)), 0, ny, 0);
    for (int i = 0; i < sides; ++i) {
      const uint16_t a = uint16_t(first + i), b = uint16_t(first + (i + 1) % sides);
      const uint16_t triangle[3] = {centre, end ? b : a, end ? a : b};
      triangles.insert(triangles.end(), triangle, triangle + 3);
    }
  }
  SModelPartDesc part;
  part.name = name;
  part.materialIndex = material;
  part.boxMin[0] = x - radius, part.boxMin[1] = bottom, part.boxMin[2] = z - radius;
  part.boxMax[0] = x + radius, part.boxMax[1] = top, part.boxMax[2] = z + radius;
  SPacketLayout layout;
  layout.flags = kRigidPartFlags;
  part.packet.vertexType = 6;   // a GPU packet
  part.packet.vertexCount = int32_t(vertices.size());
  part.packet.faceCount = int32_t(triangles.size() / 3);
  part.packet.gpuData = writeGCPacket(layout, vertices, triangles);
  return part;
}

// One keyed place and turn of a model node.
struct SModelNodeKey {
  int frame = 0;
  float pos[3] = {0, 0, 0};
  float axis[3] = {0, 1, 0};  // unit length
  float degrees = 0;
};

void setNodeFrame(SModelFrameNode& node, const float pos[3], const float axis[3], float degrees) {
  const float half = degrees * 3.14159265358979f / 360.0f;
  node.quat[0] = std::cos(half);
  for (int c = 0; c < 3; ++c) {
    node.quat[1 + c] = axis[c] * std::sin(half);
    node.pos[c] = pos[c];
  }
}

// Fills every frame of the keyed nodes from their "key" lines (see buildModel).
bool keyModelFrames(SModelDesc& model, const std::vector<std::vector<std::string>>& lines, std::string& error) {
  std::vector<std::string> names;
  for (const SModelPartDesc& p : model.parts) names.push_back(p.name);
  for (const SCollisionMeshDesc& c : model.collision) names.push_back(c.name);
  for (const std::string& t : model.tags) names.push_back(t);
  std::vector<std::vector<SModelNodeKey>> keys(names.size());
  for (const auto& w : lines) {
    size_t node = 0;
    while (node < names.size() && names[node] != w[1]) ++node;
    if (node == names.size()) return error = badLine(w) + ": the model has no node " + w[1], false;
    SModelNodeKey key;
    float f[7];
    parseFloats(w, 3, 7, f);
    key.frame = std::atoi(w[2].c_str());
    if (key.frame >= model.frameCount) return error = badLine(w) + ": its frame is past the model's frames", false;
    if (!keys[node].empty() && key.frame <= keys[node].back().frame)
      return error = badLine(w) + ": the keys of " + w[1] + " are out of order", false;
    const float length = std::sqrt(f[3] * f[3] + f[4] * f[4] + f[5] * f[5]);
    if (!(length > 1e-6f)) return error = badLine(w) + ": its axis has no length", false;
    for (int c = 0; c < 3; ++c) {
      key.pos[c] = f[c];
      key.axis[c] = f[3 + c] / length;
    }
    key.degrees = f[6];
    if (!keys[node].empty()) {
      const SModelNodeKey& last = keys[node].back();
      for (int c = 0; c < 3; ++c)
        if (std::fabs(last.axis[c] - key.axis[c]) > 1e-5f)
          return error = badLine(w) + ": a turn between two keys needs one axis", false;
    }
    keys[node].push_back(key);
  }
  for (size_t node = 0; node < keys.size(); ++node) {
    const std::vector<SModelNodeKey>& k = keys[node];
    if (k.empty()) continue;
    for (int frame = 0; frame < model.frameCount; ++frame) {
      size_t next = 0;
      while (next < k.size() && k[next].frame < frame) ++next;
      SModelFrameNode& out = model.frames[size_t(frame)][node];
      if (next == k.size()) {
        setNodeFrame(out, k.back().pos, k.back().axis, k.back().degrees);
      } else if (next == 0 || k[next].frame == frame) {
        setNodeFrame(out, k[next].pos, k[next].axis, k[next].degrees);
      } else {
        const SModelNodeKey& a = k[next - 1];
        const SModelNodeKey& b = k[next];
        const float u = float(frame - a.frame) / float(b.frame - a.frame);
        float pos[3];
        for (int c = 0; c < 3; ++c) pos[c] = a.pos[c] + (b.pos[c] - a.pos[c]) * u;
        setNodeFrame(out, pos, a.axis, a.degrees + (b.degrees - a.degrees) * u);
      }
    }
  }
  return true;
}

// A rigid model: "box <min xyz> <max xyz>", "material <RRGGBB>" (an inline
// record lit and coloured by its vertices: a part on it has that colour at
// every corner), "material vertex" (an inline record lit and coloured by its
// vertices, its back faces culled), "texture <name>" (an inline lit material
// on that texture), "part <name> <material index> <min xyz> <max xyz>" (a
// visible box: each face shows the whole texture; the model's box grows to
// hold it), "cylinder <name> <material> <x> <z> <bottom y> <top y>
// <radius> <sides> <RRGGBB>" (a visible part, see cylinderPart), "tag
// <name> [<x y z>]" (where it stands; the origin when not given) and
// "collision <name> <min xyz> <max xyz>" (a box of the collision mesh; a
// name's shape word, "_Box" for one, makes it a primitive of its own).
// Without visible parts a stand-in's shape is its box.
// Part animation: "frames <count> <frames a second>" and "key <node> <frame>
// <x y z> <axis x y z> <degrees>" (a part's, collision box's or tag's place
// and its turn about the axis at that frame, in the model's frame). Between
// two keys of a node the place moves and the angle turns evenly, frame by
// frame, so a turn of 360 degrees over many frames is a whole turn; before
// its first key and after its last a node holds it. A node without keys
// stays at rest (a tag at its own place).
bool buildModel(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SModelDesc model;
  std::vector<std::vector<float>> tagPositions;
  bool boxGiven = false;
  std::vector<std::vector<std::string>> parts;
  std::vector<std::vector<std::string>> keys;
  std::vector<int64_t> materialColours;   // 0xRRGGBB of a "material RRGGBB" line, else -1
  for (const auto& w : descriptionLines(text)) {
    float f[7];
    int n[2];
    if (w[0] == "box" && w.size() == 7 && parseFloats(w, 1, 3, model.boxMin) && parseFloats(w, 4, 3, model.boxMax)) {
      boxGiven = true;
    } else if (w[0] == "frames" && w.size() == 3 && parseInts(w, 1, 1, 1, 10000, n) && parseFloats(w, 2, 1, f) &&
               f[0] > 0) {
      model.frameCount = n[0];
      model.frameRate = f[0];
    } else if (w[0] == "key" && w.size() == 10 && parseInts(w, 2, 1, 0, 9999, n) && parseFloats(w, 3, 7, f)) {
      keys.push_back(w);
    } else if (w[0] == "material" && w.size() == 2 && w[1] == "vertex") {
      SModelMaterialRef ref;
      ref.record.flags = kMaterialVertexColour;
      ref.record.cullMode = 1;
      model.materials.push_back(ref);
    } else if (w[0] == "material" && w.size() == 2 && w[1].size() == 6 &&
               w[1].find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
      // The renderer takes a lit part's colour from its vertices when its
      // material asks for them; the record keeps the colour for reference
      // only (it is not self-illuminated).
      SModelMaterialRef ref;
      ref.record.flags = kMaterialVertexColour;
      ref.record.selfIlluminationColor = int32_t(std::strtoul(w[1].c_str(), nullptr, 16));
      model.materials.push_back(ref);
      materialColours.resize(model.materials.size(), -1);
      materialColours.back() = ref.record.selfIlluminationColor;
    } else if (w[0] == "texture" && w.size() == 2 && w[1].size() < 256) {
      SModelMaterialRef ref;
      ref.record.textures[0] = w[1];
      model.materials.push_back(ref);
    } else if (w[0] == "part" && w.size() == 9 && w[1].size() < 32) {
      parts.push_back(w);
    } else if (w[0] == "tag" && (w.size() == 2 || (w.size() == 5 && parseFloats(w, 2, 3, f))) && w[1].size() < 64) {
      model.tags.push_back(w[1]);
      tagPositions.push_back(w.size() == 5 ? std::vector<float>{f[0], f[1], f[2]} : std::vector<float>{0, 0, 0});
    } else if (w[0] == "collision" && w.size() == 8 && !w[1].empty() && w[1].size() < 48 &&
               parseFloats(w, 2, 6, f)) {
      // A box of the collision mesh: its eight corners and twelve triangles,
      // counter-clockwise seen from outside, and the triangle tree the
      // model's queries walk.
      for (int c = 0; c < 3; ++c)
        if (!(f[c] < f[3 + c])) return error = badLine(w) + ": its corners are not min and max", false;
      // The corners are shared (corner i: x, y, z high by its bits 1, 2, 4):
      // a primitive's shape is read from the faces meeting at the first.
      SCollisionMeshDesc mesh;
      mesh.name = w[1];
      auto corner = [&](int i) { return CVector(f[(i & 1) ? 3 : 0], f[(i & 2) ? 4 : 1], f[(i & 4) ? 5 : 2]); };
      for (int i = 0; i < 8; ++i) mesh.vertices.insert(mesh.vertices.end(), {corner(i).x, corner(i).y, corner(i).z});
      mesh.indices = {0, 4, 6, 0, 6, 2, 1, 3, 7, 1, 7, 5, 0, 1, 5, 0, 5, 4,
                      2, 6, 7, 2, 7, 3, 0, 2, 3, 0, 3, 1, 4, 5, 7, 4, 7, 6};
      mesh.flags.assign(12, 0);
      std::vector<STreeTriangle> tree;
      for (size_t t = 0; t < mesh.indices.size(); t += 3)
        tree.push_back({corner(mesh.indices[t]), corner(mesh.indices[t + 1]), corner(mesh.indices[t + 2]),
                        int(model.collision.size())});
      mesh.treeRecord = writeTreeBlock(tree);
      model.collision.push_back(mesh);
    } else if (w[0] == "cylinder" && w.size() == 10 && !w[1].empty() && w[1].size() < 32 &&
               parseInts(w, 2, 1, 0, 255, n) && parseFloats(w, 3, 5, f) && parseInts(w, 8, 1, 3, 64, n + 1) &&
               w[9].size() == 6 && w[9].find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
      if (!(f[2] < f[3]) || !(f[4] > 0)) return error = badLine(w) + ": its ends or radius are wrong", false;
      model.parts.push_back(cylinderPart(w[1], n[0], f[0], f[1], f[2], f[3], f[4], n[1],
                                         uint32_t(std::strtoul(w[9].c_str(), nullptr, 16))));
    } else {
      return error = badLine(w), false;
    }
  }
  materialColours.resize(model.materials.size(), -1);
  for (const auto& w : parts) {
    SModelPartDesc part;
    part.name = w[1];
    int material[1];
    if (!parseInts(w, 2, 1, 0, int(model.materials.size()) - 1, material) || !parseFloats(w, 3, 3, part.boxMin) ||
        !parseFloats(w, 6, 3, part.boxMax))
      return error = badLine(w) + ": a part needs a material given before it and two corners", false;
    for (int c = 0; c < 3; ++c)
      if (!(part.boxMin[c] < part.boxMax[c])) return error = badLine(w) + ": its corners are not min and max", false;
    part.materialIndex = material[0];
    std::vector<SPacketVertex> vertices;
    std::vector<uint16_t> triangles;
    appendBoxFaces(part.boxMin, part.boxMax, vertices, triangles);
    SPacketLayout layout;
    layout.flags = 0x1 | 0x8 | 0x10;   // position, normal, texture coordinates
    if (const int64_t colour = materialColours[size_t(material[0])]; colour >= 0) {
      // A plain-coloured part carries its colour in its vertices, as a cylinder does.
      layout.flags = kRigidPartFlags;
      for (SPacketVertex& v : vertices)
        for (int c = 0; c < 3; ++c) v.color0[c] = uint8_t(colour >> (16 - 8 * c));
    }
    part.packet.gpuData = writeGCPacket(layout, vertices, triangles);
    part.packet.vertexCount = int32_t(vertices.size());
    part.packet.faceCount = int32_t(triangles.size() / 3);
    for (int c = 0; c < 3; ++c) {
      model.boxMin[c] = boxGiven || !model.parts.empty() ? std::min(model.boxMin[c], part.boxMin[c]) : part.boxMin[c];
      model.boxMax[c] = boxGiven || !model.parts.empty() ? std::max(model.boxMax[c], part.boxMax[c]) : part.boxMax[c];
    }
    model.parts.push_back(part);
  }
  for (const SModelPartDesc& p : model.parts)
    if (p.materialIndex >= int(model.materials.size()))
      return error = "part " + p.name + " names material " + std::to_string(p.materialIndex) + ", past the materials", false;
  // Frames or tags make the model's nodes (parts, collision parts, then
  // tags) carry frames: each a root, at rest unless keyed.
  if (!model.tags.empty() || model.frameCount > 1) {
    const size_t nodes = model.parts.size() + model.collision.size() + model.tags.size();
    model.partTree.assign(nodes, 0xFFFF);
    model.frames.assign(size_t(model.frameCount), std::vector<SModelFrameNode>(nodes));
    for (size_t t = 0; t < model.tags.size(); ++t)
      for (auto& frame : model.frames)
        for (int c = 0; c < 3; ++c) frame[nodes - model.tags.size() + t].pos[c] = tagPositions[t][size_t(c)];
    if (!keyModelFrames(model, keys, error)) return false;
  } else if (!keys.empty()) {
    return error = badLine(keys[0]) + ": the model has one frame", false;
  }
  out = writeModelFile(model);
  return true;
}

bool equalNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A record of the graph class `className` named `name`.
bool skeletonNode(const char* className, const std::string& name, SSkbNode& node, std::string& error) {
  for (size_t i = 0; i < gSkeletonClassNames.size() && i < gSkeletonClasses.size(); ++i)
    if (gSkeletonClassNames[i] == className) {
      node.classHash = gSkeletonClasses[i].first;
      node.classVersion = gSkeletonClasses[i].second;
      node.name = name;
      return true;
    }
  return error = std::string("the graph class table has no ") + className, false;
}

// A skeleton: "bone <name> <parent index or -1>", "head <bone index>",
// "animation <name> <keyframe file> <frames> loop|hold" (an animation the
// rig plays by name: one graph over the keyframe file; "loop" plays it round,
// "hold" stops on its last frame). Several names may share one file.
bool buildSkeleton(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  if (gSkeletonClasses.empty()) return error = "no graph class table was handed to the builder", false;
  SSkbFile file;
  for (const auto& [hash, version] : gSkeletonClasses) file.classes.push_back({hash, version});
  for (const auto& w : descriptionLines(text)) {
    int v[1];
    if (w[0] == "bone" && w.size() == 3 && w[1].size() < 24 && parseInts(w, 2, 1, -1, int(file.bones.size()) - 1, v)) {
      SSkbBone b;
      b.name = w[1];
      b.hash = int32_t(computeStringHashIgnoreCase(w[1].c_str(), 0));
      b.parent = v[0];
      file.bones.push_back(b);
    } else if (w[0] == "head" && w.size() == 2 && parseInts(w, 1, 1, 0, 255, v)) {
      file.headBone = v[0];
    } else if (w[0] == "animation" && w.size() == 5 && w[1].size() < 64 && w[2].size() < 64 &&
               parseInts(w, 3, 1, 1, 10000, v) && (w[4] == "loop" || w[4] == "hold")) {
      for (const SSkbGraph& g : file.outputs)
        if (equalNoCase(g.record.name, w[1])) return error = "animation " + w[1] + " is listed twice", false;
      SSkbGraph g;
      SSkbNode raw;
      if (!skeletonNode("CSkeletalAnimationHierarchyOutput", w[1], g.record, error) ||
          !skeletonNode("CSkeletalAnimationRaw", "raw", raw, error))
        return false;
      g.record.frameCount = raw.frameCount = v[0];
      g.record.nextAnimation = w[4] == "loop" ? -3 : -2;
      raw.filename = w[2];
      g.nodes = {raw};
      g.root = 0;
      file.outputs.push_back(g);
    } else {
      return error = badLine(w), false;
    }
  }
  if (file.bones.empty()) return error = "the skeleton has no bone", false;
  if (file.bones.size() > 75) return error = "the skeleton has more than 75 bones", false;
  for (size_t i = 0; i < file.bones.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (equalNoCase(file.bones[i].name, file.bones[j].name))
        return error = "bone " + file.bones[i].name + " is listed twice", false;
  // Each bone's last descendant: children follow their parents.
  for (size_t i = file.bones.size(); i-- > 0;) {
    file.bones[i].lastDescendant = std::max(file.bones[i].lastDescendant, int32_t(i));
    if (const int32_t p = file.bones[i].parent; p >= 0)
      file.bones[size_t(p)].lastDescendant = std::max(file.bones[size_t(p)].lastDescendant, file.bones[i].lastDescendant);
  }
  // A subtree is one run of bones: a bone whose parent's run ended before it
  // breaks the order the pose passes index by.
  const auto below = [&](int32_t bone, int32_t ancestor) {
    while (bone > ancestor) bone = file.bones[size_t(bone)].parent;
    return bone == ancestor;
  };
  for (size_t i = 0; i < file.bones.size(); ++i)
    for (int32_t k = file.bones[i].parent + 1; file.bones[i].parent >= 0 && k < int32_t(i); ++k)
      if (!below(k, file.bones[i].parent))
        return error = "bone " + file.bones[i].name + " is not next to its parent's other children", false;
  if (file.headBone >= int(file.bones.size())) return error = "the head is not a bone", false;
  out = writeSkbFile(file);
  return true;
}

// One box of a skinned model's stand-in body: six faces of two triangles,
// each corner carried rigidly by `bone` (palette entry = bone index) and
// placed in the model's rest pose (`pivot` is the bone's rest position).
void appendSkinnedBox(int bone, const float pivot[3], const float lo[3], const float hi[3], uint32_t colour,
                      std::vector<SPacketVertex>& vertices, std::vector<SPacketSkin>& skins,
                      std::vector<uint16_t>& triangles) {
  float at[2][3];
  for (int c = 0; c < 3; ++c) at[0][c] = lo[c] + pivot[c], at[1][c] = hi[c] + pivot[c];
  const size_t first = vertices.size();
  appendBoxFaces(at[0], at[1], vertices, triangles);
  for (size_t i = first; i < vertices.size(); ++i) {
    for (int c = 0; c < 4; ++c) vertices[i].color0[c] = c < 3 ? uint8_t(colour >> (16 - 8 * c)) : 255;
    SPacketSkin skin;
    skin.bones[0] = uint8_t(bone);
    skins.push_back(skin);
  }
}

// A skinned model: "skeleton <name>", "bone <offset xyz> [<parent>]" per
// bone of the skeleton (its rest position in its parent's; the parent
// places the boxes), "part <name> <bone> [<min xyz> <max xyz>]" (the box,
// in the bone's frame, that picks and bounds it) and "box <bone> <min xyz>
// <max xyz> <RRGGBB>" (a coloured box carried by the bone, in its frame):
// the boxes are the model's one visible packet, lit, their back faces culled.
bool buildSkinnedModel(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SBfmFile file;
  std::vector<int> parents;
  struct Box {
    int bone;
    float lo[3], hi[3];
    uint32_t colour;
  };
  std::vector<Box> boxes;
  for (const auto& w : descriptionLines(text)) {
    int v[1];
    SBfmBoneDesc bone;
    SBfmPartDesc part;
    Box box;
    if (w[0] == "skeleton" && w.size() == 2 && w[1].size() < 128) {
      file.skeletonName = w[1];
    } else if (w[0] == "bone" && (w.size() == 4 || (w.size() == 5 && parseInts(w, 4, 1, -1, int(parents.size()) - 1, v))) &&
               parseFloats(w, 1, 3, bone.offset)) {
      file.bones.push_back(bone);
      parents.push_back(w.size() == 5 ? v[0] : -1);
    } else if (w[0] == "part" && (w.size() == 3 || w.size() == 9) && w[1].size() < 30 && parseInts(w, 2, 1, 0, 255, v) &&
               (w.size() == 3 || (parseFloats(w, 3, 3, part.boxMin) && parseFloats(w, 6, 3, part.boxMax)))) {
      part.name = w[1];
      part.bone = v[0];
      file.parts.push_back(part);
    } else if (w[0] == "box" && w.size() == 9 && parseInts(w, 1, 1, 0, 74, v) && parseFloats(w, 2, 3, box.lo) &&
               parseFloats(w, 5, 3, box.hi) && w[8].size() == 6 &&
               w[8].find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
      box.bone = v[0];
      box.colour = uint32_t(std::strtoul(w[8].c_str(), nullptr, 16));
      for (int c = 0; c < 3; ++c)
        if (!(box.lo[c] < box.hi[c])) return error = badLine(w) + ": its corners are not min and max", false;
      boxes.push_back(box);
    } else {
      return error = badLine(w), false;
    }
  }
  if (file.skeletonName.empty() || file.bones.empty()) return error = "a skeleton and its bones are needed", false;
  for (const SBfmPartDesc& p : file.parts)
    if (p.bone >= int(file.bones.size())) return error = "part " + p.name + " names no bone", false;
  if (!boxes.empty()) {
    if (file.parts.empty()) return error = "boxes show with the model's parts, and it has none", false;
    std::vector<SPacketVertex> vertices;
    std::vector<SPacketSkin> skins;
    std::vector<uint16_t> triangles;
    for (const Box& b : boxes) {
      if (b.bone >= int(file.bones.size())) return error = "a box names bone " + std::to_string(b.bone) + ", past the bones", false;
      float pivot[3] = {0, 0, 0};
      for (int k = b.bone; k >= 0; k = parents[size_t(k)])
        for (int c = 0; c < 3; ++c) pivot[c] += file.bones[size_t(k)].offset[c];
      appendSkinnedBox(b.bone, pivot, b.lo, b.hi, b.colour, vertices, skins, triangles);
    }
    // Positions and weights with 8 fraction bits: a figure within 128 ft of its origin.
    SBfmPacketDesc packet;
    packet.packet.vertexType = 4;
    packet.packet.vertexCount = int32_t(vertices.size());
    packet.packet.faceCount = int32_t(triangles.size() / 3);
    packet.packet.gpuData =
        writeSkinnedPacket(kSkinnedBoxFlags, 8, vertices, skins, triangles);
    for (size_t i = 0; i < file.parts.size(); ++i) packet.showParts.push_back(int16_t(i));
    std::vector<int32_t> palette;
    for (size_t i = 0; i < file.bones.size(); ++i) palette.push_back(int32_t(i));
    file.palettes = {palette};
    SMaterialRecord material;
    material.cullMode = 1;  // back faces culled: every box is wound outward
    material.flags = kMaterialVertexColour;  // the boxes' colours are their vertices'
    file.materials = {material};
    SBfmLodDesc lod;
    lod.packets = {packet};
    file.lods = {lod};
  }
  out = writeBfmFile(file);
  return true;
}

// A keyframe animation: "frames <n>", "key <bone> <frame> <x> <y> <z>"
// (translation keys: where the bone sits in its parent), "turn <bone>
// <frame> <heading> <pitch> <bank>" (rotation keys, degrees about y, x and
// z) and "root <frame> <x> <y> <z>" (root motion: where the body has got to,
// which walking moves the owner by). Each list's frames are in order.
bool buildAnimation(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SAniFile file;
  const auto append = [&](SAniList& list, const SAniKey& key, const std::string& what) {
    if (!list.keys.empty() && list.keys.back().frame >= key.frame) return error = "keys of " + what + " out of order", false;
    list.keys.push_back(key);
    return true;
  };
  const auto track = [&](const std::string& bone, int type) -> SAniList& {
    for (SAniTrack& t : file.tracks)
      if (t.boneName == bone && t.list.type == type) return t.list;
    return file.tracks.emplace_back(SAniTrack{bone, {type, {}, -1}}).list;
  };
  for (const auto& w : descriptionLines(text)) {
    int v[1];
    SAniKey key;
    float angles[3];
    if (w[0] == "frames" && w.size() == 2 && parseInts(w, 1, 1, 1, 10000, v)) {
      file.frameCount = v[0];
    } else if (w[0] == "key" && w.size() == 6 && w[1].size() < 24 && parseInts(w, 2, 1, 0, 10000, v) &&
               parseFloats(w, 3, 3, key.vec)) {
      key.frame = v[0];
      if (!append(track(w[1], 0), key, w[1])) return false;
    } else if (w[0] == "turn" && w.size() == 6 && w[1].size() < 24 && parseInts(w, 2, 1, 0, 10000, v) &&
               parseFloats(w, 3, 3, angles)) {
      key.frame = v[0];
      // 32768 steps a half turn; an angle past a half turn is the same turn the other way.
      for (int c = 0; c < 3; ++c) {
        const float turns = std::remainder(angles[c], 360.0f) / 180.0f;
        key.raw[c] = int16_t(std::lround(std::clamp(turns * 32768.0f, -32768.0f, 32767.0f)));
      }
      if (!append(track(w[1], 8), key, w[1] + "'s turns")) return false;
    } else if (w[0] == "root" && w.size() == 5 && parseInts(w, 1, 1, 0, 10000, v) && parseFloats(w, 2, 3, key.vec)) {
      key.frame = v[0];
      if (!append(file.rootTranslation, key, "the root motion")) return false;
    } else {
      return error = badLine(w), false;
    }
  }
  for (const SAniTrack& t : file.tracks)
    if (t.list.keys.back().frame >= file.frameCount) return error = "a key of " + t.boneName + " is past the end", false;
  if (!file.rootTranslation.keys.empty() && file.rootTranslation.keys.back().frame >= file.frameCount)
    return error = "a root motion key is past the end", false;
  out = writeAniFile(file);
  return true;
}

// A character info: "name <name>", "variant <name> <skinned model> <voice>",
// "part <name> <variant name>" (a part of the last variant, its one look),
// "cloth" (the last variant wears simulated cloth: its model's ".jug").
// Dressing a part hides every part of its exclusion group, so each part is
// its own group: the values step by 8, clear of the head, trousers and shirt
// bits (group values 1, 2 and 4), which would bring on the fallback parts.
constexpr uint32_t kPartShownFlag = 0x2;
constexpr int kPartGroupShift = 7, kPartGroupStep = 8, kPartGroupLimit = 128;

bool buildCharacterInfo(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SCibFile file;
  for (const auto& w : descriptionLines(text)) {
    if (w[0] == "name" && w.size() == 2 && w[1].size() < 80) {
      file.name = w[1];
    } else if (w[0] == "variant" && w.size() == 4) {
      SCibVariant v;
      v.variantName = w[1];
      v.modelName = w[2];
      v.voiceName = w[3];
      file.variants.push_back(v);
    } else if (w[0] == "part" && w.size() == 3 && !file.variants.empty()) {
      SCibPart part;
      part.name = w[1];
      const int group = kPartGroupStep * int(file.variants.back().parts.size() + 1);
      if (group >= kPartGroupLimit) return error = "a variant has more than 15 parts", false;
      part.flags = kPartShownFlag | uint32_t(group) << kPartGroupShift;
      SCibPartVariant look;
      look.name = w[2];
      part.variants = {look};
      file.variants.back().parts.push_back(part);
    } else if (w[0] == "cloth" && w.size() == 1 && !file.variants.empty()) {
      file.variants.back().cloth = 1;
    } else {
      return error = badLine(w), false;
    }
  }
  if (file.name.empty() || file.variants.empty()) return error = "a name and a variant are needed", false;
  out = writeCibFile(file);
  return true;
}

// A song file from its description: "info <element> <text>" (a SongInfo
// child), "measure" (starts the next Measure element), "<element> <text>" (a
// child of the current measure); elements keep the order given; lines that
// start with "#" are comments. The judge prompts a mark four measures ahead, never in
// a song's first four measures, and its first prompts go out before the
// rhythm HUD has loaded: a song's marks start at its sixth measure
// (`datatool check` fails an earlier one).
bool buildSong(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SSongXml song;
  std::istringstream in(text);
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::istringstream words(line);
    std::string key, value;
    if (!(words >> key) || key[0] == '#') continue;
    std::getline(words >> std::ws, value);
    if (key == "measure" && value.empty()) {
      song.measures.emplace_back();
    } else if (key == "info" && !value.empty()) {
      const size_t blank = value.find(' ');
      if (blank == std::string::npos) return error = "line " + std::to_string(number) + ": info needs a value", false;
      song.info.push_back({value.substr(0, blank), value.substr(value.find_first_not_of(' ', blank))});
    } else if (!song.measures.empty() && !value.empty()) {
      song.measures.back().push_back({key, value});
    } else {
      return error = "line " + std::to_string(number) + ": bad song line '" + line + "'", false;
    }
  }
  const std::string xml = writeSongXml(song);
  out.assign(xml.begin(), xml.end());
  return true;
}

// A subtitle set: "line <start seconds> <end seconds> <text...>", the same
// text in every language.
bool buildSubtitles(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SSubbFile file;
  for (const auto& w : descriptionLines(text)) {
    float times[2];
    if (w[0] == "line" && w.size() >= 4 && parseFloats(w, 1, 2, times) && times[0] >= 0 && times[1] > times[0]) {
      file.lines.push_back(subbLine(times[0], times[1], restOf(w, 3)));
    } else {
      return error = badLine(w), false;
    }
  }
  if (file.lines.empty()) return error = "the set has no line", false;
  out = writeSubbFile(file);
  return true;
}

bool buildOne(const SDiscManifestLine& l, const fs::path& dataDir,
              const std::map<std::string, std::vector<uint8_t>>& built, std::vector<uint8_t>& out, std::string& error) {
  if (l.builder == "movie") return buildFlashMovieFile(l.arguments, dataDir.string(), out, error);
  std::string source;
  const bool needsSource = l.builder != "pkg";
  // "tex <recipe> mips": the texture with every level down to one texel on its shorter side.
  const bool mips = l.builder == "tex" && l.arguments.size() == 2 && l.arguments[1] == "mips";
  if (needsSource) {
    if (l.arguments.size() != (mips ? 2u : 1u)) return error = "one source file expected", false;
    const fs::path path = dataDir / l.arguments[0];
    if (!readFile(path, source)) return error = "cannot read " + path.string(), false;
  }
  if (l.builder == "copy") {
    out.assign(source.begin(), source.end());
    return true;
  }
  if (l.builder == "velmor") {
    std::string object;
    if (!velmorAssemble(source, object, error)) return false;
    out.assign(object.begin(), object.end());
    return true;
  }
  if (l.builder == "bank") return buildBank(source, out, error);
  if (l.builder == "material") return buildMaterial(source, out, error);
  if (l.builder == "level") return buildLevel(source, out, error);
  if (l.builder == "section") return buildLevel(source, out, error, true);
  if (l.builder == "video") return buildVideo(source, out, error);
  if (l.builder == "font") return buildFont(source, out, error);
  if (l.builder == "fontpage") return buildFontPage(source, out, error);
  if (l.builder == "model") return buildModel(source, out, error);
  if (l.builder == "effect") return buildEffectFromText(source, out, error);
  if (l.builder == "cinemat") return buildCinematFromText(source, out, error);
  if (l.builder == "jug") return buildClothSetupFromText(source, out, error);
  if (l.builder == "sbs") return buildSoftBodySetupFromText(source, out, error);
  if (l.builder == "skeleton") return buildSkeleton(source, out, error);
  if (l.builder == "skinned") return buildSkinnedModel(source, out, error);
  if (l.builder == "animation") return buildAnimation(source, out, error);
  if (l.builder == "character") return buildCharacterInfo(source, out, error);
  if (l.builder == "subtitles") return buildSubtitles(source, out, error);
  if (l.builder == "song") return buildSong(source, out, error);
  if (l.builder == "phys2b") return buildPhysicsDefinitionFile(source, out, error);
  if (l.builder == "wdf") return buildWaterTable(source, out, error);
  if (l.builder == "world") {
    SSceneDesc scene;
    if (!parseSceneText(source, scene, error)) return false;
    if (gNavClearances && !gNavClearances(scene.navMesh, error)) return false;
    out = writeWorldFile(buildSceneWorld(scene));
    return true;
  }
  if (l.builder == "fontatlas" || l.builder == "fontmetrics")
    return buildFontAtlasFile(source, l.builder == "fontmetrics", out, error);
  if (l.builder == "raw" || l.builder == "tga" || l.builder == "tex" || l.builder == "targa") {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (!buildGradientImage(source, width, height, rgba, error)) return false;
    if (l.builder == "raw") {
      out = rgba;
    } else if (l.builder == "targa") {  // an image a movie shows
      out = buildTarga(width, height, rgba);
    } else if (l.builder == "tex") {  // 32-bit texels
      // In the GPU's tiled layout: the back end copies texels as they are,
      // so linear words would be drawn scrambled.
      STexFileHeader header;
      header.type = 17;
      header.width = width;
      header.height = height;
      while (mips && std::min(width, height) >> (header.mipCount + 1) > 0) ++header.mipCount;
      out = writeTexFile(header, texPayloadGC32Bit(rgba, width, height, header.mipCount));
    } else {
      out = buildTaggedTexture({{"nw4r_txd", rgbaToRGB5A3Tiles(rgba, width, height)}});
    }
    return true;
  }
  if (l.builder == "pkg") {
    std::vector<SPackageChunk> chunks;
    for (const std::string& a : l.arguments) {
      const size_t colon = a.find(':'), eq = a.find('=');
      if (colon != 4 || eq == std::string::npos) return error = "chunk '" + a + "' is not <tag>:<name>=<file>", false;
      auto file = built.find(a.substr(eq + 1));
      if (file == built.end()) return error = "chunk file '" + a.substr(eq + 1) + "' is not built above", false;
      SPackageChunk c;
      c.tag = a.substr(0, 4);
      c.name = a.substr(colon + 1, eq - colon - 1);
      if (c.tag == "_bnk") {  // a bank travels with its length in front
        const uint32_t n = uint32_t(file->second.size());
        c.payload = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
      }
      c.payload.insert(c.payload.end(), file->second.begin(), file->second.end());
      chunks.push_back(std::move(c));
    }
    return writePackage(chunks, out) || (error = "cannot write the package", false);
  }
  return error = "unknown builder '" + l.builder + "'", false;
}

std::string hostPath(const std::string& discName) {
  std::string p = discName;
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace

bool buildModelFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  return buildModel(text, out, error);
}

bool buildSongFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  return buildSong(text, out, error);
}

void setDiscNavClearances(std::function<bool(SNavMeshDesc&, std::string&)> compute) {
  gNavClearances = std::move(compute);
}

void setDiscSkeletonClasses(const std::vector<std::pair<int32_t, int32_t>>& classes) { gSkeletonClasses = classes; }

void setDiscSkeletonClassNames(const std::vector<std::string>& names) { gSkeletonClassNames = names; }

bool readDiscManifest(const std::string& path, std::vector<SDiscManifestLine>& lines, std::string& error) {
  std::string text;
  if (!readFile(path, text)) return error = "cannot read " + path, false;
  std::istringstream in(text);
  std::set<std::string> names;
  int number = 0;
  for (std::string line; std::getline(in, line);) {
    ++number;
    std::istringstream words(line);
    SDiscManifestLine l;
    l.line = number;
    if (!(words >> l.name) || l.name[0] == '#') continue;
    const std::string where = path + ":" + std::to_string(number) + ": ";
    if (!(words >> l.container >> l.builder)) return error = where + "container and builder expected", false;
    for (std::string a; words >> a;) l.arguments.push_back(a);
    // "<archive>:<compression type>" stores the member compressed.
    if (const size_t colon = l.container.find(':'); colon != std::string::npos) {
      if (!parseInt(l.container.substr(colon + 1), 0, 10, l.compression))
        return error = where + "bad compression type in '" + l.container + "'", false;
      l.container.resize(colon);
      if (!isArchive(l.container)) return error = where + "only archive members are compressed", false;
    }
    if (!isArchive(l.container) && l.container != "loose" && l.container != "root" && l.container != "staging" &&
        l.container != "e2e")
      return error = where + "unknown container '" + l.container + "'", false;
    // Disc names stay inside the disc: no absolute names, no climbing out.
    std::string lower;
    for (char c : l.name) lower += char(std::tolower(static_cast<unsigned char>(c)));
    if (l.name[0] == '\\' || l.name[0] == '/' || l.name.find(':') != std::string::npos ||
        ("\\" + hostPath(l.name) + "/").find("/../") != std::string::npos || l.name.size() > 200)
      return error = where + "bad disc name '" + l.name + "'", false;
    if (!names.insert(lower).second) return error = where + "'" + l.name + "' is listed twice", false;
    lines.push_back(l);
  }
  return true;
}

bool buildDisc(const std::string& manifestPath, const std::string& outDir, std::string& error,
               const std::function<void(const std::string&)>& progress) {
  std::vector<SDiscManifestLine> lines;
  if (!readDiscManifest(manifestPath, lines, error)) return false;
  const fs::path dataDir = fs::path(manifestPath).parent_path();
  const fs::path retail = outDir, staging = outDir + "-staging", e2e = outDir + "-e2e";
  std::error_code ec;
  fs::remove_all(retail, ec);
  fs::remove_all(staging, ec);
  fs::remove_all(e2e, ec);
  std::vector<std::pair<std::string, std::vector<uint8_t>>> e2eFiles;
  fs::create_directories(retail, ec);
  fs::create_directories(staging, ec);

  std::map<std::string, std::vector<uint8_t>> built;
  std::map<std::string, std::vector<SPodMember>> archives;
  for (const char* a : kArchives) archives[a];
  for (const SDiscManifestLine& l : lines) {
    if (progress) progress("building " + l.name + " (" + l.builder + ")");
    std::vector<uint8_t> bytes;
    if (!buildOne(l, dataDir, built, bytes, error)) {
      error = manifestPath + ":" + std::to_string(l.line) + ": " + l.name + ": " + error;
      return false;
    }
    const std::string path = hostPath(l.name);
    if (l.container == "e2e") {
      e2eFiles.push_back({path, std::move(bytes)});
      continue;
    }
    if (!writeFile(staging / "editData/staging/WII" / path, bytes) ||
        (l.container == "root" && (!writeFile(retail / path, bytes) || !writeFile(staging / path, bytes))) ||
        (l.container == "loose" && !writeFile(retail / path, bytes)))
      return error = "cannot write " + l.name, false;
    if (isArchive(l.container)) archives[l.container].push_back(SPodMember{l.name, bytes, l.compression});
    built[l.name] = std::move(bytes);
  }
  for (auto& [name, members] : archives) {
    if (members.empty()) return error = "archive " + name + " has no member", false;
    if (progress) progress("packing " + name + ".POD (" + std::to_string(members.size()) + " files)");
    std::vector<uint8_t> pod;
    SPodWriterOptions options;
    options.memberAlignment = 32;
    if (!writePodArchive(members, options, pod, &error) || !writeFile(retail / (name + ".POD"), pod))
      return error = name + ".POD: " + (error.empty() ? "cannot write" : error), false;
  }
  if (!writeFile(staging / "staging.yes", {'y', 'e', 's', '\n'})) return error = "cannot write staging.yes", false;
  // The unattended variant: the retail disc with the automation files at its top.
  if (progress) progress("copying " + retail.string() + " to " + e2e.string());
  fs::copy(retail, e2e, fs::copy_options::recursive, ec);
  if (ec) return error = "cannot copy the disc to " + e2e.string() + ": " + ec.message(), false;
  for (const auto& [path, bytes] : e2eFiles)
    if (!writeFile(e2e / path, bytes)) return error = "cannot write " + path + " in " + e2e.string(), false;
  return true;
}
