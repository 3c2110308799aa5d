/*
 * Builds two binary files from line-based text: a physics definition file and a water height
 * table. Each text is split into lines of words. Each line is handled by its first word, and its
 * `key=value` words are read through KeyReader. A bad line sets `error` to a message quoting it
 * and returns false. In the physics text, components, parts, render parts and shapes attach to the
 * latest `definition`, and gibs, render parts and shapes may only name models, gib sets and parts
 * above them. Property indices and neighbours are checked once the whole text is read, and then
 * masses are derived from the shapes' extents.
 */
#include "tools/disc_physics_builders.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "tools/phys2b_writer.h"
#include "tools/water_writer.h"

namespace {

using Words = std::vector<std::string>;

// A line is dropped when it has no words or its first word starts with '#'; a '#' later in the
// line stays as an ordinary word. Every returned entry has at least one word, so callers read w[0]
// without checking.
std::vector<Words> lines(const std::string& text) {
  std::vector<Words> result;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Words w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty() && w[0][0] != '#') result.push_back(w);
  }
  return result;
}

// Rejoins the words with single spaces for error messages, so the line's original spacing and tabs
// are lost.
std::string joined(const Words& w) {
  std::string text;
  for (size_t i = 0; i < w.size(); ++i) text += (i ? " " : "") + w[i];
  return text;
}

// The whole text must be a base-10 integer within low..high: "12x" fails because `end` stops at
// 'x', and "" fails the empty check. On failure `value` is left untouched.
bool toInt(const std::string& text, int low, int high, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < low || v > high) return false;
  value = int(v);
  return true;
}

// `value` is written even when the text is rejected. Trailing characters fail, and so do "inf" and
// "nan" through the isfinite check.
bool toFloat(const std::string& text, float& value) {
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return !text.empty() && !*end && std::isfinite(value);
}

// "key=value" words after the first `skip`; false on a word without '='.
bool keyValues(const Words& w, size_t skip, std::map<std::string, std::string>& out) {
  for (size_t i = skip; i < w.size(); ++i) {
    const size_t eq = w[i].find('=');
    if (eq == std::string::npos || eq == 0 || !out.emplace(w[i].substr(0, eq), w[i].substr(eq + 1)).second)
      return false;
  }
  return true;
}

// Reads the keys a line may carry; false on an unknown key or a bad value.
struct KeyReader {
  std::map<std::string, std::string> values;
  // Once a key fails, `ok` stays false: later keys are no longer parsed but are still erased, and
  // done() reports the failure.
  bool ok = true;

  // An absent key leaves `out` at its default and succeeds. Each read key is erased so that done()
  // can treat any leftover key as unknown.
  bool integer(const char* key, int low, int high, int32_t& out) {
    auto it = values.find(key);
    if (it == values.end()) return true;
    int v = 0;
    ok = ok && toInt(it->second, low, high, v);
    if (ok) out = v;
    values.erase(it);
    return ok;
  }
  bool real(const char* key, float& out) {
    auto it = values.find(key);
    if (it == values.end()) return true;
    ok = ok && toFloat(it->second, out);
    values.erase(it);
    return ok;
  }
  bool text(const char* key, std::string& out) {
    auto it = values.find(key);
    if (it == values.end()) return true;
    // Names are written padded into a fixed record: keep them short and printable.
    ok = ok && it->second.size() < 128;
    out = it->second;
    values.erase(it);
    return ok;
  }
  // True only if every read succeeded and no key was left unread, which catches misspelt keys.
  bool done() const { return ok && values.empty(); }
};

// Upper bound, 65536, on the indices parsed from text.
constexpr int kMaxList = 1 << 16;

// The mass of a solid box of mass `m` spanning `low`..`high`, about the
// object's origin (the solver's masses keep their inertia about the point of
// reference, with the centre apart).
SPhys2bMass boxMass(float m, const float low[3], const float high[3]) {
  SPhys2bMass mass;
  mass.mass = m;
  float c[3], s[3];
  for (int i = 0; i < 3; ++i) {
    c[i] = 0.5f * (low[i] + high[i]);
    s[i] = high[i] - low[i];
    mass.centre[i] = c[i];
  }
  float inertia[3][3] = {{m / 12.0f * (s[1] * s[1] + s[2] * s[2]), 0, 0},
                         {0, m / 12.0f * (s[0] * s[0] + s[2] * s[2]), 0},
                         {0, 0, m / 12.0f * (s[0] * s[0] + s[1] * s[1])}};
  const float c2 = c[0] * c[0] + c[1] * c[1] + c[2] * c[2];
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) inertia[r][k] += m * ((r == k ? c2 : 0.0f) - c[r] * c[k]);
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) mass.inertia[4 * r + k] = inertia[r][k];
  return mass;
}

// The centre becomes the mass-weighted mean, while the inertias simply add, since each is already
// about the origin. When the combined mass is 0 the centre is left as it was.
void addMass(SPhys2bMass& total, const SPhys2bMass& part) {
  const float m = total.mass + part.mass;
  if (m > 0.0f)
    for (int i = 0; i < 3; ++i) total.centre[i] = (total.centre[i] * total.mass + part.centre[i] * part.mass) / m;
  for (int i = 0; i < 12; ++i) total.inertia[i] += part.inertia[i];
  total.mass = m;
}

// Keys override what `p` already holds. The chance check runs after reading, so it also covers an
// unset chance.
bool readProperties(const Words& w, SPhys2bProperties& p, std::string& error) {
  KeyReader k;
  if (!keyValues(w, 1, k.values)) return error = "bad line '" + joined(w) + "'", false;
  // flags is read into a signed value limited to 0..0x7FFFFFFF, then stored unsigned.
  int32_t flags = int32_t(p.flags);
  static const char* const kNames[10] = {"damagesound", "breakeffect", "sound3", "sound4",   "sound5",
                                         "sound6",      "sound7",      "effect8", "chunksound", "chunkeffect"};
  for (int i = 0; i < 10; ++i) k.text(kNames[i], p.names[i]);
  k.real("first", p.firstValue);
  k.real("chance", p.chance);
  k.real("threshold", p.damageThreshold);
  k.real("contact", p.contactValue);
  k.real("gravity", p.gravityScale);
  k.integer("flags", 0, 0x7FFFFFFF, flags);
  k.real("force", p.forceFactor);
  k.real("hurt", p.hurtValue);
  k.integer("gameflags", -0x7FFFFFFF, 0x7FFFFFFF, p.gameFlags);
  k.text("gameeffect", p.gameEffect);
  k.real("second", p.secondValue);
  k.text("secondname", p.secondName);
  k.real("third", p.thirdValue);
  if (!k.done()) return error = "bad line '" + joined(w) + "'", false;
  p.flags = uint32_t(flags);
  if (p.chance < 0.0f || p.chance > 1.0f) return error = "bad line '" + joined(w) + "': a chance is 0 to 1", false;
  return true;
}

}  // namespace

bool buildPhysicsDefinitionFile(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SPhys2bFile file;
  // Per definition, each logical part's collision extent (for its mass) and
  // the mass asked for (-1: none).
  struct PartMass {
    // The extent starts inverted, so the first shape sets it outright. If low[0] > high[0]
    // afterwards, no shape touched the part.
    float mass = -1.0f;
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
  };
  // Indexed like file.definitions, with each inner list indexed like that definition's
  // logicalParts; both are pushed together.
  std::vector<std::vector<PartMass>> masses;
  auto bad = [&](const Words& w, const std::string& why = "") {
    error = "bad line '" + joined(w) + "'" + (why.empty() ? "" : ": " + why);
    return false;
  };
  for (const Words& w : lines(text)) {
    SPhys2bDefinition* d = file.definitions.empty() ? nullptr : &file.definitions.back();
    const std::string& key = w[0];
    if (key == "model" && w.size() == 2 && w[1].size() < 64) {
      file.models.push_back(w[1]);
    } else if (key == "gibs" && w.size() >= 2) {
      std::vector<SPhys2bGib> set;
      for (size_t i = 1; i < w.size(); ++i) {
        const size_t colon = w[i].find(':');
        SPhys2bGib gib;
        // A gib word is "<model>:<part>". For example, "0:3" with one model above is accepted,
        // while "1:3" fails because only index 0 exists; with no models the range 0..−1 rejects
        // every gib.
        if (colon == std::string::npos ||
            !toInt(w[i].substr(0, colon), 0, int(file.models.size()) - 1, gib.modelIndex) ||
            !toInt(w[i].substr(colon + 1), 0, kMaxList, gib.modelPartIndex))
          return bad(w, "a gib is <model>:<part> of a model named above");
        set.push_back(gib);
      }
      file.gibSets.push_back(set);
    } else if (key == "properties") {
      SPhys2bProperties p;
      if (!readProperties(w, p, error)) return false;
      file.properties.push_back(p);
    } else if (key == "definition" && w.size() >= 2 && w[1].size() < 64 && w[1].find('=') == std::string::npos) {
      for (const SPhys2bDefinition& other : file.definitions)
        if (other.name == w[1]) return bad(w, "definition " + w[1] + " is listed twice");
      SPhys2bDefinition def;
      def.name = w[1];
      KeyReader k;
      if (!keyValues(w, 2, k.values)) return bad(w);
      k.integer("properties", 0, kMaxList, def.propertiesIndex);
      k.real("threshold", def.hitPointThreshold);
      k.integer("gibs", -1, kMaxList, def.gibSelector);
      if (!k.done()) return bad(w);
      file.definitions.push_back(def);
      masses.emplace_back();
    } else if (!d) {
      return bad(w, "components and parts belong to a definition above them");
    } else if (key == "component") {
      SPhys2bComponent c;
      KeyReader k;
      if (!keyValues(w, 1, k.values)) return bad(w);
      int32_t anchor = 0;
      std::string neighbours;
      k.integer("kind", 0, 5, c.type);
      k.text("toss", c.tossName);
      k.integer("anchor", 0, 3, anchor);
      k.real("hp", c.hitPoints);
      k.integer("properties", -1, kMaxList, c.propertiesIndex);
      k.integer("merge", -1, kMaxList, c.auxIndex);
      k.integer("stages", 1, 64, c.damageStages);
      k.integer("gibset", -1, int(file.gibSets.size()) - 1, c.gibSetIndex);
      k.text("neighbours", neighbours);
      if (!k.done()) return bad(w);
      // The anchor number, 0..3, is stored as the component's flags.
      c.flags = anchor;
      if (!c.tossName.empty()) {
        // The reader resolves a toss name among the records read before it.
        bool earlier = false;
        // The loop stops before the last definition, which is the current one, so a component
        // cannot toss its own definition or a later one.
        for (size_t i = 0; i + 1 < file.definitions.size(); ++i) earlier |= file.definitions[i].name == c.tossName;
        if (!earlier) return bad(w, "toss definition " + c.tossName + " is not a definition above this one");
      }
      // Neighbours are comma-separated, as in "neighbours=0,2". An empty entry such as "1,,2"
      // fails toInt. They may name components listed later, because the check against the count
      // comes after parsing.
      std::istringstream list(neighbours);
      for (std::string n; std::getline(list, n, ',');) {
        int index = 0;
        if (!toInt(n, 0, kMaxList, index)) return bad(w, "neighbours are component numbers");
        c.neighbours.push_back(index);
      }
      if (c.neighbours.size() > 27) return bad(w, "a component has at most 27 neighbours");
      d->components.push_back(c);
    } else if (key == "part") {
      SPhys2bLogicalPart p;
      KeyReader k;
      if (!keyValues(w, 1, k.values)) return bad(w);
      PartMass m;
      k.integer("kind", 0, 5, p.type);
      k.integer("component", -1, kMaxList, p.componentIndex);
      k.integer("stage", -1, 64, p.damageStage);
      k.real("mass", m.mass);
      if (!k.done()) return bad(w);
      // Only kind 5 may go without a component; any other kind must name a component already
      // listed in this definition.
      if (p.type != 5 && (p.componentIndex < 0 || p.componentIndex >= int(d->components.size())))
        return bad(w, "a part names a component of its definition (or is of kind 5)");
      d->logicalParts.push_back(p);
      masses.back().push_back(m);
    } else if (key == "render" && w.size() == 4) {
      SPhys2bRenderPart r;
      if (!toInt(w[1], 0, int(d->logicalParts.size()) - 1, r.logicalPartIndex) ||
          !toInt(w[2], 0, int(file.models.size()) - 1, r.modelIndex) || !toInt(w[3], 0, kMaxList, r.modelPartIndex))
        return bad(w, "a render part names a part above and a model above");
      d->renderParts.push_back(r);
    } else if ((key == "box" || key == "sphere" || key == "capsule" || key == "cylinder") && w.size() >= 8) {
      SPhys2bCollisionPart c;
      // Shape codes are 1 for box, 2 for sphere, 3 for capsule and 4 for cylinder.
      c.info.type = key == "box" ? 1 : key == "sphere" ? 2 : key == "capsule" ? 3 : 4;
      if (!toInt(w[1], 0, int(d->logicalParts.size()) - 1, c.logicalPartIndex))
        return bad(w, "a shape names a part above");
      for (int i = 0; i < 3; ++i)
        if (!toFloat(w[2 + i], c.info.centre[i]) || !toFloat(w[5 + i], c.info.size[i]) || !(c.info.size[i] > 0.0f))
          return bad(w, "a shape needs a centre and a size above 0");
      KeyReader k;
      if (!keyValues(w, 8, k.values)) return bad(w);
      k.integer("ground", 0, 33, c.info.groundType);
      k.integer("material", 0, 255, c.info.material);
      if (!k.done()) return bad(w);
      // Every shape grows its part's box by its axis-aligned centre±size/2, whatever its kind. For
      // example, centre 0 0 0 with size 2 4 2 spans −1,−2,−1 to 1,2,1.
      PartMass& m = masses.back()[size_t(c.logicalPartIndex)];
      for (int i = 0; i < 3; ++i) {
        m.low[i] = std::min(m.low[i], c.info.centre[i] - 0.5f * c.info.size[i]);
        m.high[i] = std::max(m.high[i], c.info.centre[i] + 0.5f * c.info.size[i]);
      }
      d->collisionParts.push_back(c);
    } else {
      return bad(w);
    }
  }
  if (file.definitions.empty()) return error = "the file has no definition", false;
  if (file.properties.empty()) return error = "the file has no property record", false;
  for (size_t i = 0; i < file.definitions.size(); ++i) {
    SPhys2bDefinition& d = file.definitions[i];
    const int records = int(file.properties.size());
    // Checked only here, so property records may come after the definitions that use them.
    // Negative indices (−1 on components) pass.
    if (d.propertiesIndex >= records) return error = "definition " + d.name + " names a property record past the list", false;
    for (const SPhys2bComponent& c : d.components) {
      if (c.propertiesIndex >= records) return error = "a component of " + d.name + " names a property record past the list", false;
      for (int32_t n : c.neighbours)
        if (n >= int(d.components.size())) return error = "a component of " + d.name + " names a neighbour past its components", false;
    }
    if (d.collisionParts.empty()) return error = "definition " + d.name + " has no collision shape", false;
    for (size_t p = 0; p < d.logicalParts.size(); ++p) {
      const PartMass& m = masses[i][p];
      // Parts without a mass key keep −1, get no mass and add nothing to the definition's total.
      if (m.mass < 0.0f) continue;
      if (m.low[0] > m.high[0]) return error = "part " + std::to_string(p) + " of " + d.name + " has a mass and no shape", false;
      // The part's mass is that of a solid box spanning the union of its shapes.
      d.logicalParts[p].mass = boxMass(m.mass, m.low, m.high);
      addMass(d.mass, d.logicalParts[p].mass);
    }
  }
  out = writePhys2bFile(file);
  return true;
}

bool buildWaterTable(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SWaterFileDesc water;
  // A zero size or frame count means "not given" and is rejected below. The multiplier keeps its
  // default when absent.
  water.size = water.frameCount = 0;
  struct Wave {
    // Amplitude, cycles across u, cycles across v, and cycles over the whole frame loop.
    float amplitude, x, z, t;
  };
  std::vector<Wave> waves;
  for (const Words& w : lines(text)) {
    int n = 0;
    float f[4];
    if (w[0] == "size" && w.size() == 2 && toInt(w[1], 1, 128, n)) {
      water.size = n;
    } else if (w[0] == "frames" && w.size() == 2 && toInt(w[1], 1, 1024, n)) {
      water.frameCount = n;
    } else if (w[0] == "multiplier" && w.size() == 2 && toFloat(w[1], f[0])) {
      water.heightMultiplier = f[0];
    } else if (w[0] == "wave" && w.size() == 5 && toFloat(w[1], f[0]) && toFloat(w[2], f[1]) && toFloat(w[3], f[2]) &&
               toFloat(w[4], f[3])) {
      waves.push_back({f[0], f[1], f[2], f[3]});
    } else {
      return error = "bad line '" + joined(w) + "'", false;
    }
  }
  if (water.size == 0 || water.frameCount == 0) return error = "size and frames are needed", false;
  // At most 16<<20 = 16,777,216 samples. The largest case, 128·128·1024, is exactly the limit and
  // is allowed.
  if (int64_t(water.size) * water.size * water.frameCount > (16 << 20)) return error = "the table is too large", false;
  const float tau = 6.28318530718f;
  water.frames.reserve(size_t(water.frameCount) * size_t(water.size) * size_t(water.size));
  // Samples are laid out frame by frame, then row v, then column u, so the index is (frame·size +
  // v)·size + u.
  for (int frame = 0; frame < water.frameCount; ++frame)
    for (int v = 0; v < water.size; ++v)
      for (int u = 0; u < water.size; ++u) {
        float h = 0.0f;
        for (const Wave& wave : waves)
          h += wave.amplitude * std::sin(tau * (wave.x * float(u) / float(water.size) +
                                                wave.z * float(v) / float(water.size) -
                                                wave.t * float(frame) / float(water.frameCount)));
        // Clamping before the cast keeps the byte from wrapping. For example, 130.4 becomes 127,
        // and −3.5 becomes −4 because lround rounds halves away from zero.
        water.frames.push_back(int8_t(std::lround(std::clamp(h, -127.0f, 127.0f))));
      }
  out = writeWaterFile(water);
  return true;
}
