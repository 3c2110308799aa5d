#include "tools/disc_builder.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>

#include "tools/level_writer.h"
#include "tools/material_writer.h"
#include "tools/package_writer.h"
#include "tools/pod_writer.h"
#include "tools/sound_bank_writer.h"
#include "tools/tga_writer.h"
#include "tools/velmor_assembler.h"
#include "tools/video_writer.h"
#include "tools/wav_writer.h"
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
      if (frequency <= 0 || seconds <= 0 || seconds > 30) return error = "bad tone in event " + w[1], false;
      uint8_t bus = 0;  // effects
      bool loop = false;
      for (size_t i = 4; i < w.size(); ++i) {
        if (w[i] == "effects")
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
      bank.playEvent(w[1], writeToneWav(frequency, seconds, 0.4, 24000), bus, 1.0f, loop);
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

bool buildVideo(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  std::map<std::string, std::string> d = readDescription(text);
  SVideoWriterOptions options;
  if (!parseInt(d["width"], 2, 640, options.width) || !parseInt(d["height"], 2, 480, options.height) ||
      !parseInt(d["frames"], 1, 600, options.frames) || !parseInt(d["fps"], 1, 60, options.framesPerSecond) ||
      options.width % 2 || options.height % 2)
    return error = "width, height (even), frames and fps are needed", false;
  options.colours.clear();
  std::istringstream colours(d["colours"]);
  for (std::string c; colours >> c;) options.colours.push_back(uint32_t(std::strtoul(c.c_str(), nullptr, 16)));
  options.sound = d["sound"] == "yes";
  out = writeTestVideo(options, &error);
  return !out.empty();
}

// RGBA8 pixels of an image recipe: a vertical gradient.
bool buildImage(const std::string& text, int& width, int& height, std::vector<uint8_t>& rgba, std::string& error) {
  std::map<std::string, std::string> d = readDescription(text);
  if (!parseInt(d["width"], 1, 1024, width) || !parseInt(d["height"], 1, 1024, height) || d["top"].size() != 8 ||
      d["bottom"].size() != 8)
    return error = "width, height, top and bottom (RRGGBBAA) are needed", false;
  const uint32_t top = uint32_t(std::strtoul(d["top"].c_str(), nullptr, 16));
  const uint32_t bottom = uint32_t(std::strtoul(d["bottom"].c_str(), nullptr, 16));
  rgba.resize(size_t(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) {
        const int shift = 24 - 8 * c;
        const int a = int((top >> shift) & 255), b = int((bottom >> shift) & 255);
        rgba[(size_t(y) * width + x) * 4 + c] = uint8_t(a + (b - a) * y / (height > 1 ? height - 1 : 1));
      }
  return true;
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

// A level file from its description, one item a line: "version <n>", "set
// <world set>", "actor <name> <class>", "property <actor> <key> <value>",
// "hero <n> <actor>", "group <name> <actor> ...", "section <tag> <name>",
// "cinemat <name>".
bool buildLevel(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SLevelDesc level;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string key, a, b;
    if (!(words >> key) || key[0] == '#') continue;
    if (key == "version" && (words >> a) && parseInt(a, 0, 1000, level.version)) {
    } else if (key == "set" && (words >> a)) {
      level.setFilename = a;
    } else if (key == "actor" && (words >> a >> b)) {
      level.actors.push_back({a, b, {}});
    } else if (key == "property" && (words >> a >> b)) {
      std::string value;
      std::getline(words >> std::ws, value);
      SLevelActorDesc* actor = nullptr;
      for (SLevelActorDesc& candidate : level.actors)
        if (candidate.name == a) actor = &candidate;
      if (!actor) return error = "property of an unknown actor '" + a + "'", false;
      actor->properties.push_back({b, value});
    } else if (key == "hero" && (words >> a >> b)) {
      level.heroes.push_back({"hero_" + a, b});
    } else if (key == "group" && (words >> a)) {
      SLevelGroupDesc group{a, {}};
      while (words >> b) group.members.push_back(b);
      level.groups.push_back(group);
    } else if (key == "section" && (words >> a >> b)) {
      level.sections.push_back({a, b});
    } else if (key == "cinemat" && (words >> a)) {
      level.cinemats.push_back({a, {}});
    } else {
      return error = "bad level line '" + line + "'", false;
    }
  }
  const std::string written = writeLevelText(level);
  out.assign(written.begin(), written.end());
  return true;
}

bool buildOne(const SDiscManifestLine& l, const fs::path& dataDir,
              const std::map<std::string, std::vector<uint8_t>>& built, std::vector<uint8_t>& out, std::string& error) {
  std::string source;
  const bool needsSource = l.builder != "pkg";
  if (needsSource) {
    if (l.arguments.size() != 1) return error = "one source file expected", false;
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
  if (l.builder == "video") return buildVideo(source, out, error);
  if (l.builder == "world") {
    SSceneDesc scene;
    if (!parseSceneText(source, scene, error)) return false;
    out = writeWorldFile(buildSceneWorld(scene));
    return true;
  }
  if (l.builder == "raw" || l.builder == "tga") {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    if (!buildImage(source, width, height, rgba, error)) return false;
    if (l.builder == "raw") {
      out = rgba;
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
    if (!isArchive(l.container) && l.container != "loose" && l.container != "root" && l.container != "staging")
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
  const fs::path retail = outDir, staging = outDir + "-staging";
  std::error_code ec;
  fs::remove_all(retail, ec);
  fs::remove_all(staging, ec);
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
  return true;
}
