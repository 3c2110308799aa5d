/*
 * Turns the disc's small line-based texts into asset bytes: effects, streamed cinematics, cloth
 * setups and soft bodies. Each builder splits its text into words with lines(), checks each line
 * and gathers a description, then hands it to the matching writer. The first bad line stops the
 * build with a message in `error`, and `out` is only assigned on success. Effect lines share state
 * held in SEffectText (the variable table, the frame and the open system), so their order matters:
 * "frame effect" before any module, a variable before its use, and a "system" before its particle
 * modules.
 */
#include "tools/disc_media_builder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>

#include "tools/pyb_writer.h"
#include "tools/skeletal_sim_writer.h"
#include "tools/streaming_cinemat_writer.h"

namespace {

using Words = std::vector<std::string>;

// Blank lines are dropped, and so are lines whose first word starts with '#'. A '#' later in a
// line stays a word, so a comment works only at the start of a line.
std::vector<Words> lines(const std::string& text) {
  std::vector<Words> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    Words w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty() && w[0][0] != '#') out.push_back(w);
  }
  return out;
}

// Rebuilds a line with single spaces for error messages, so tabs or runs of spaces in the text
// show as one space.
std::string joined(const Words& w) {
  std::string s;
  for (size_t i = 0; i < w.size(); ++i) s += (i ? " " : "") + w[i];
  return s;
}

// A word counts only if strtof consumed all of it and the result is finite: "1.5" passes, while
// "1.5x", "", "inf" and "nan" fail.
bool number(const std::string& text, float& value) {
  char* end = nullptr;
  value = std::strtof(text.c_str(), &end);
  return !text.empty() && !*end && std::isfinite(value);
}

// The same whole-word rule in base 10 with an inclusive range: with low 0 and high 4, "4" passes,
// while "5" and "4.0" fail.
bool integer(const std::string& text, long low, long high, int& value) {
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end || v < low || v > high) return false;
  value = int(v);
  return true;
}

// Reads `count` floats starting at word `from`; extra words after them are not checked here, so
// callers compare the word count themselves.
bool numbers(const Words& w, size_t from, size_t count, float* out) {
  if (w.size() < from + count) return false;
  for (size_t i = 0; i < count; ++i)
    if (!number(w[from + i], out[i])) return false;
  return true;
}

// "AARRGGBB".
bool colour(const std::string& text, uint32_t& value) {
  // Exactly eight hex digits, so strtoul cannot stop early or overflow: "FF8000FF" gives
  // 0xFF8000FF.
  if (text.size() != 8 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) return false;
  value = uint32_t(std::strtoul(text.c_str(), nullptr, 16));
  return true;
}

// ---- effects ---------------------------------------------------------------------------------------

enum ECategory { eFloat = 0, eVector = 1, eOrient = 2, eColour = 3 };

// Parser state for one effect, fed line by line through line(). Variables and modules are appended
// in file order, and every index in a children list is a position in effect.modules.
struct SEffectText {
  SPybEffect effect;
  // Lets ref check that a module gets the category it needs, not only that the name exists.
  std::map<std::string, std::pair<int32_t, int>> variables;   // name -> index, category
  // Stays -3 until "frame effect" sets 0; header() copies it into each module as that module is
  // added.
  int32_t frame = -3;                                         // the frame every module works in
  // Set by a "system" line and reset to -1 by "sound" and "shake", so a particle line is only
  // legal directly inside a system.
  int32_t system = -1;                                        // the system taking particle modules
  std::string error;

  // Puts the whole line and the reason in error and returns false, so callers can write return
  // fail(...).
  bool fail(const Words& w, const std::string& why) {
    error = "bad effect line '" + joined(w) + "': " + why;
    return false;
  }

  // A variable reference: a variable's name, a shared constant, or a number
  // (a float constant of its own).
  bool ref(const std::string& word, int category, int32_t& out) {
    // The shared constants use indices -2 to -7, which cannot clash with effect.variables, whose
    // indices start at 0.
    static const std::map<std::string, std::pair<int32_t, int>> shared = {
        {"zero", {-2, eFloat}},       {"one", {-3, eFloat}},   {"zerovector", {-4, eVector}},
        {"zeroorient", {-5, eOrient}}, {"white", {-6, eColour}}, {"black", {-7, eColour}}};
    auto found = variables.find(word);
    std::pair<int32_t, int> v;
    float f = 0;
    if (found != variables.end()) {
      v = found->second;
    } else if (auto s = shared.find(word); s != shared.end()) {
      v = s->second;
    } else if (number(word, f)) {
      effect.variables.push_back(pybFloatConstant(f));
      v = {int32_t(effect.variables.size() - 1), eFloat};
    } else {
      error = "'" + word + "' is no variable";
      return false;
    }
    static const char* const kinds[] = {"a float", "a vector", "an orientation", "a colour"};
    // The category check applies to names, shared constants and literals alike, so a number where
    // a vector is expected fails with "is not a vector".
    if (v.second != category) {
      error = "'" + word + "' is not " + std::string(kinds[category]);
      return false;
    }
    out = v.first;
    return true;
  }

  // Needs exactly one word per category after `from`: {eFloat, eFloat} on "size 1 2" fills r[0]
  // and r[1]. ref's own message is wrapped with the line by fail.
  bool refs(const Words& w, size_t from, std::initializer_list<int> categories, int32_t* out) {
    if (w.size() != from + categories.size()) return fail(w, std::to_string(categories.size()) + " values expected");
    size_t i = 0;
    for (int c : categories) {
      if (!ref(w[from + i], c, out[i])) return fail(w, error);
      ++i;
    }
    return true;
  }

  bool variable(const Words& w) {
    if (w.size() < 3) return fail(w, "a name and a kind expected");
    const std::string& name = w[1];
    const std::string& kind = w[2];
    if (variables.count(name)) return fail(w, "'" + name + "' is named twice");
    // Counts the value words after "var <name> <kind>", a trailing "surface" included.
    const size_t n = w.size() - 3;
    const bool surface = !w.empty() && w.back() == "surface";
    float f[8] = {};
    uint32_t c[2] = {};
    SPybVariable v;
    int category = eFloat;
    // Views three consecutive floats of f as a float[3], so vec(0) and vec(3) are the first and
    // second triples.
    auto vec = [&](int at) -> const float(&)[3] { return *reinterpret_cast<const float(*)[3]>(f + at); };
    if (kind == "float" && n == 1 && numbers(w, 3, 1, f)) {
      v = pybFloatConstant(f[0]);
    } else if (kind == "range" && n == 2 && numbers(w, 3, 2, f)) {
      v = pybFloatRange(f[0], f[1]);
    } else if (kind == "variance" && n == 2 && numbers(w, 3, 2, f)) {
      v = pybFloatVariance(f[0], f[1]);
    } else if (kind == "gaussian" && n == 2 && numbers(w, 3, 2, f)) {
      v = pybFloatGaussian(f[0], f[1]);
    } else if (kind == "curve" && n >= 2 && n % 2 == 0) {
      std::vector<std::pair<float, float>> keys;
      for (size_t i = 3; i < w.size(); i += 2) {
        if (!numbers(w, i, 2, f)) return fail(w, "time and value pairs expected");
        // Times must rise strictly: "curve 0 1 0 2" fails at its second pair.
        if (!keys.empty() && f[0] <= keys.back().first) return fail(w, "key times must rise");
        keys.push_back({f[0], f[1]});
      }
      v = pybFloatConstantCurve(pybDynamicKeys(1, keys));
    } else if (kind == "vector" && n == 3 && numbers(w, 3, 3, f)) {
      v = pybVectorConstant(f[0], f[1], f[2]), category = eVector;
    } else if (kind == "vrange" && n == 6 && numbers(w, 3, 6, f)) {
      v = pybVectorRange(vec(0), vec(3)), category = eVector;
    } else if (kind == "vbox" && (n == 6 || (n == 7 && surface)) && numbers(w, 3, 6, f)) {
      v = pybVectorBox(vec(0), vec(3), surface), category = eVector;
    } else if (kind == "vsphere" && (n == 4 || (n == 5 && surface)) && numbers(w, 3, 4, f) && f[3] >= 0) {
      v = pybVectorSphere(vec(0), f[3], surface), category = eVector;
    } else if (kind == "perturb" && n == 4 && numbers(w, 3, 4, f)) {
      v = pybVectorPerturb(vec(0), f[3]), category = eVector;
    } else if (kind == "orient" && n == 3 && numbers(w, 3, 3, f)) {
      v = pybOrientConstant(f[0], f[1], f[2]), category = eOrient;
    } else if (kind == "orientrandom" && n == 3 && numbers(w, 3, 3, f)) {
      // Each word becomes a flag that is true for any non-zero value.
      v = pybOrientRandom(f[0] != 0, f[1] != 0, f[2] != 0), category = eOrient;
    } else if (kind == "orientvariance" && n == 6 && numbers(w, 3, 6, f)) {
      v = pybOrientVariance(vec(0), vec(3)), category = eOrient;
    } else if (kind == "colour" && n == 1 && colour(w[3], c[0])) {
      v = pybColorConstant(c[0]), category = eColour;
    } else if (kind == "colourrange" && n == 2 && colour(w[3], c[0]) && colour(w[4], c[1])) {
      v = pybColorRange(c[0], c[1]), category = eColour;
    } else if (kind == "hsl" && n == 4 && colour(w[3], c[0]) && numbers(w, 4, 3, f)) {
      v = pybColorHSLVariance(c[0], f[0], f[1], f[2]), category = eColour;
    } else {
      return fail(w, "unknown kind or wrong values");
    }
    // The variable is stored only after its kind parsed, so a failed line leaves the table
    // unchanged.
    effect.variables.push_back(v);
    variables[name] = {int32_t(effect.variables.size() - 1), category};
    return true;
  }

  SPybModuleHeader header() const {
    SPybModuleHeader h;
    h.frame = frame;
    return h;
  }

  // A module of the effect's tree: a top-level one, or a child of the
  // system above it.
  void add(SPybModule m, bool child) {
    // The new module's index is the size before push_back; that value is what the parent's
    // children list stores.
    const int32_t index = int32_t(effect.modules.size());
    effect.modules.push_back(std::move(m));
    if (child)
      effect.modules[size_t(system)].header.children.push_back(index);
    else
      effect.own.children.push_back(index);
  }

  // "<shape> <values>" from word `at`: point, sphere, box, disk, cone, cylinder.
  bool shape(const Words& w, size_t at, SPybShape& s) {
    if (w.size() <= at) return fail(w, "a shape expected");
    const std::string& kind = w[at];
    const size_t n = w.size() - at - 1;
    // The trailing "surface" is a flag, not a value: "sphere 2 surface" has n 2 but values 1.
    const bool surface = w.back() == "surface";
    const size_t values = n - (surface ? 1 : 0);
    float f[3];
    // A point takes no values and no surface flag.
    if (kind == "point" && n == 0)
      s = pybPointShape();
    else if (kind == "sphere" && values == 1 && numbers(w, at + 1, 1, f) && f[0] > 0)
      s = pybSphereShape(f[0], surface);
    else if (kind == "box" && values == 3 && numbers(w, at + 1, 3, f))
      s = pybBoxShape(f[0], f[1], f[2], surface);
    else if (kind == "disk" && values == 2 && numbers(w, at + 1, 2, f))
      s = pybDiskShape(f[0], f[1], false, false, surface);
    else if (kind == "cone" && values == 3 && numbers(w, at + 1, 3, f))
      s = pybConeShape(f[0], f[1], f[2], surface);
    else if (kind == "cylinder" && values == 3 && numbers(w, at + 1, 3, f))
      s = pybCylinderShape(f[0], f[1], f[2], false, surface);
    else
      return fail(w, "unknown shape or wrong values");
    return true;
  }

  // "texture <name>", "blend <n>", "segments <n>", "width <mode>" pairs from word 1.
  bool rendererOptions(const Words& w, std::string& texture, int& blend, int* segments, int* widthMode) {
    // Word 0 is the renderer keyword, so a valid line has an odd word count: "quads texture smoke
    // blend 1" has five.
    if (w.size() % 2 == 0) return fail(w, "options come in pairs");
    for (size_t i = 1; i + 1 < w.size(); i += 2) {
      const std::string& key = w[i];
      int n = 0;
      if (key == "texture" && w[i + 1].size() < 64)
        texture = w[i + 1];
      else if (key == "blend" && integer(w[i + 1], 0, 4, n))
        blend = n;
      else if (key == "segments" && segments && integer(w[i + 1], 1, 16, n))
        *segments = n;
      else if (key == "width" && widthMode && integer(w[i + 1], 0, 2, n))
        *widthMode = n;
      else
        return fail(w, "unknown option '" + key + " " + w[i + 1] + "'");
    }
    return true;
  }

  bool particleModule(const Words& w) {
    const std::string& k = w[0];
    SPybModuleHeader h = header();
    int32_t r[3];
    if (k == "emitter") {
      // emitter <rate> [outward <speed>] <shape...>
      SPybEmitter e;
      e.alongNormal = false;
      // A non-empty error means ref failed with its own message; otherwise the line was too short.
      if (w.size() < 3 || !ref(w[1], eFloat, e.rate)) return fail(w, error.empty() ? "a rate expected" : error);
      size_t at = 2;
      // The size check above makes w[2] exist. "emitter 10 outward 3 sphere 1" reads rate 10,
      // speed 3 and the shape from word 4.
      if (w[at] == "outward") {
        if (w.size() < 5 || !ref(w[3], eFloat, e.normalSpeed)) return fail(w, "outward needs a speed");
        e.alongNormal = true;
        at = 4;
      }
      if (!shape(w, at, h.shape)) return false;
      add(pybEmitter(e, h), true);
    } else if (k == "burst") {
      // burst <count> <interval> <shape...>
      SPybEmitter e;
      e.alongNormal = false;
      e.burst = true;
      if (w.size() < 4 || !ref(w[1], eFloat, e.burstCount) || !ref(w[2], eFloat, e.burstInterval))
        return fail(w, "a count and an interval expected");
      if (!shape(w, 3, h.shape)) return false;
      add(pybEmitter(e, h), true);
    } else if (k == "lifetime") {
      if (!refs(w, 1, {eFloat}, r)) return false;
      add(pybLifetime(r[0], h), true);
    } else if (k == "velocity") {
      if (!refs(w, 1, {eVector}, r)) return false;
      add(pybInitialVelocity(r[0], h), true);
    } else if (k == "size") {
      // size <width> [<aspect>]: square (or width x width·aspect) particles.
      if (w.size() == 2 ? !refs(w, 1, {eFloat}, r) : !refs(w, 1, {eFloat, eFloat}, r)) return false;
      // Without an aspect word, the shared "one" (-3) is the aspect; the remaining fixed arguments
      // are the shared one and zero constants.
      add(pybInitialSize(true, w.size() == 2 ? -3 : r[1], r[0], -3, -2, h), true);
    } else if (k == "grow") {
      // grow <factor over life>: the size multiplier on every axis.
      if (!refs(w, 1, {eFloat}, r)) return false;
      // The same variable on all three axes keeps the growth uniform.
      add(pybSizeMultiplier(r[0], r[0], r[0], h), true);
    } else if (k == "colour") {
      if (!refs(w, 1, {eColour}, r)) return false;
      add(pybInitialColor(r[0], h), true);
    } else if (k == "fade") {
      // fade <t> <AARRGGBB> ...: the colour over the particle's life, times its own.
      std::vector<SPybColorKey> keys;
      // The loop skips a trailing unpaired word; the even-word-count check after the loop catches
      // it.
      for (size_t i = 1; i + 1 < w.size(); i += 2) {
        float t = 0;
        uint32_t c = 0;
        if (!number(w[i], t) || !colour(w[i + 1], c) || t < 0 || t > 1 ||
            (!keys.empty() && t <= keys.back().time))
          return fail(w, "rising times from 0 to 1, each with a colour AARRGGBB, expected");
        // Channels are read in AARRGGBB order, each scaled to 0..1: "0.5 80FF0000" gives time 0.5,
        // then 128/255 (about 0.502), 1, 0, 0.
        keys.push_back({t, float(c >> 24) / 255.0f, float(c >> 16 & 255) / 255.0f, float(c >> 8 & 255) / 255.0f,
                        float(c & 255) / 255.0f});
      }
      // Also catches a bare "fade" with no keys.
      if (keys.empty() || w.size() % 2 == 0) return fail(w, "time and colour pairs expected");
      add(pybColorModule(pybColorTrack(1, keys), true, h), true);
    } else if (k == "acceleration") {
      if (!refs(w, 1, {eVector}, r)) return false;
      add(pybAcceleration(r[0], h), true);
    } else if (k == "drag") {
      if (!refs(w, 1, {eFloat}, r)) return false;
      add(pybDrag(r[0], 0, h), true);
    } else if (k == "spin") {
      if (!refs(w, 1, {eOrient}, r)) return false;
      add(pybInitialRotationRate(r[0], h), true);
    } else if (k == "orient") {
      if (!refs(w, 1, {eOrient}, r)) return false;
      add(pybInitialOrientation(r[0], 0, h), true);
    } else if (k == "quads") {
      SPybQuadRenderer q;
      if (!rendererOptions(w, q.texture, q.blendMode, nullptr, nullptr)) return false;
      add(pybQuadRenderer(q, h), true);
    } else if (k == "strips") {
      SPybStripRenderer s;
      if (!rendererOptions(w, s.texture, s.blendMode, &s.segments, &s.widthMode)) return false;
      add(pybStripRenderer(s, h), true);
    } else if (k == "models") {
      SPybModelRenderer m;
      if (w.size() < 2 || w.size() > 5) return fail(w, "one to four models expected");
      for (size_t i = 1; i < w.size(); ++i) {
        if (w[i].size() >= 64) return fail(w, "a model name of 64 characters or more");
        m.models.push_back(w[i]);
      }
      add(pybModelRenderer(m, h), true);
    } else {
      return fail(w, "unknown line");
    }
    return true;
  }

  bool line(const Words& w) {
    // w is never empty, since lines() drops empty lines.
    const std::string& k = w[0];
    float f[6];
    // Four scalar settings share one parse; the chained conditional picks which effect field
    // receives f[0].
    if ((k == "duration" || k == "nodekey" || k == "startdelay" || k == "prewarm") && w.size() == 2 &&
        numbers(w, 1, 1, f)) {
      (k == "duration" ? effect.duration : k == "nodekey" ? effect.nodeKey
                                         : k == "startdelay" ? effect.startDelay : effect.preWarmTime) = f[0];
      return true;
    }
    if (k == "frame" && w.size() == 2 && w[1] == "effect") {
      // header() copies frame into each module as it is added, so a module placed before this line
      // would keep -3.
      if (!effect.modules.empty()) return fail(w, "the frame comes before the modules");
      effect.frames.push_back(pybEffectFrame());
      // Modules work in the effect's own frame: its particles are born and
      // drawn where the effect was started, not at the world's origin.
      frame = 0;
      return true;
    }
    // Variable lines do not count toward the module cap and may appear anywhere.
    if (k == "var") return variable(w);
    // The cap counts every module kind (systems, sounds, shakes and particle modules), checked
    // before adding, so 96 is the most.
    if (effect.modules.size() >= 96) return fail(w, "an effect holds at most 96 modules");
    if (k == "system") {
      // system [rate <steps a second>] [fixed] [delay <s>] [release <mode>]
      SPybParticleSystem s;
      for (size_t i = 1; i < w.size(); ++i) {
        int n = 0;
        if (w[i] == "fixed") {
          s.fixedRate = true;
        } else if (w[i] == "rate" && i + 1 < w.size() && number(w[i + 1], f[0]) && f[0] > 0) {
          s.rate = f[0], ++i;
        } else if (w[i] == "delay" && i + 1 < w.size() && number(w[i + 1], f[0]) && f[0] >= 0) {
          s.startDelay = f[0], ++i;
        } else if (w[i] == "release" && i + 1 < w.size() && integer(w[i + 1], 0, 2, n)) {
          s.releaseMode = uint32_t(n), ++i;
        } else {
          return fail(w, "unknown option '" + w[i] + "'");
        }
      }
      // The index is taken before add, so the following particle lines become this system's
      // children.
      system = int32_t(effect.modules.size());
      add(pybParticleSystem(s, header()), false);
      return true;
    }
    if (k == "sound") {
      // sound <event when it starts> [<event when it is released>]
      if (w.size() < 2 || w.size() > 3) return fail(w, "one or two sound events expected");
      add(pybSoundModule(w[1], w.size() == 3 ? w[2] : "", header()), false);
      // Sound and shake are top-level modules; closing the open system means particle lines after
      // them need a new "system" line.
      system = -1;
      return true;
    }
    if (k == "shake") {
      // shake <start> <duration> <strength> <speed>
      if (w.size() != 5 || !numbers(w, 1, 4, f)) return fail(w, "start, duration, strength and speed expected");
      SPybShake s;
      s.startTime = f[0], s.duration = f[1], s.strength = f[2], s.speed = f[3];
      // Each ramp is a quarter of the duration: duration 2 gives 0.5 s up and 0.5 s down.
      s.rampUpTime = s.rampDownTime = f[1] / 4;
      add(pybCameraShakeModule(s, header()), false);
      system = -1;
      return true;
    }
    if (system < 0) return fail(w, "a particle module outside a system");
    // Counts only the open system's children, separate from the effect-wide cap.
    if (effect.modules[size_t(system)].header.children.size() >= 32) return fail(w, "a system holds at most 32 modules");
    return particleModule(w);
  }
};

// ---- streamed cinematics ---------------------------------------------------------------------------

struct SCinematKey {
  int frame;
  // Interpolated component by component, so angles are blended linearly in degrees.
  float v[6];   // position (feet), pitch, heading, bank (degrees)
};

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The keyed values at `frame`: held before the first key and after the last.
void sampleAt(const std::vector<SCinematKey>& keys, int frame, float* out) {
  // Needs a non-empty list with strictly rising frames, which buildCinematFromText checks. One
  // key, or a frame at or before the first key, gives the first key's values.
  if (frame <= keys.front().frame || keys.size() == 1) return void(std::copy(keys.front().v, keys.front().v + 6, out));
  if (frame >= keys.back().frame) return void(std::copy(keys.back().v, keys.back().v + 6, out));
  size_t i = 1;
  while (keys[i].frame < frame) ++i;
  const SCinematKey &a = keys[i - 1], &b = keys[i];
  // Keys at frame 0 (x 0) and frame 10 (x 20) give t 0.5 and x 10 at frame 5.
  const float t = float(frame - a.frame) / float(b.frame - a.frame);
  for (int c = 0; c < 6; ++c) out[c] = lerp(a.v[c], b.v[c], t);
}

}  // namespace

// An effect, one item a line:
//   duration|nodekey|startdelay|prewarm <seconds>; frame effect;
//   var <name> <kind> <values> (float, range, variance, gaussian, curve,
//     vector, vrange, vbox, vsphere, perturb, orient, orientrandom,
//     orientvariance, colour, colourrange, hsl);
//   system [rate <n>] [fixed] [delay <s>] [release <mode>], followed by its
//     particle modules: emitter, burst, lifetime, velocity, size, grow,
//     colour, fade, acceleration, drag, spin, orient, quads, strips, models;
//   sound <start event> [<end event>]; shake <start> <duration> <strength> <speed>.
bool buildEffectFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SEffectText e;
  // Lines are applied in order, and the first failing one stops the build with the parser's
  // message.
  for (const Words& w : lines(text))
    if (!e.line(w)) return error = e.error, false;
  // A module with code 1 and no children is rejected as an empty system, which catches a "system"
  // line followed by no particle lines.
  for (const SPybModule& m : e.effect.modules)
    if (m.code == 1 && m.header.children.empty()) return error = "a particle system without modules", false;
  out = writePyb(e.effect);
  return true;
}

// A streamed cinematic: "fps <n>", "frames <n>", "element <name>" (an actor
// of the level, or "camera"), "key <element> <frame> <x> <y> <z> <pitch>
// <heading> <bank>" (feet, degrees), "fov <frame> <degrees>" (the camera's
// field of view, keyed like the samples; 60 without keys).
bool buildCinematFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  SStreamingCinematFile file;
  int frames = 0;
  // The element line creates each entry, so a key line must come after its element's line.
  std::map<std::string, std::vector<SCinematKey>> keys;
  std::vector<std::pair<int, float>> fov;
  for (const Words& w : lines(text)) {
    const std::string bad = "bad cinematic line '" + joined(w) + "'";
    float f[7];
    int n = 0;
    // fps is 1 to 120 inclusive; without an fps line the file keeps its own default.
    if (w[0] == "fps" && w.size() == 2 && number(w[1], f[0]) && f[0] >= 1 && f[0] <= 120) {
      file.fps = f[0];
    } else if (w[0] == "frames" && w.size() == 2 && integer(w[1], 2, 100000, n)) {
      frames = n;
    } else if (w[0] == "element" && w.size() == 2 && w[1].size() < 64) {
      if (keys.count(w[1])) return error = bad + ": named twice", false;
      SCinematElementDesc e;
      e.name = w[1];
      file.elements.push_back(e);
      // operator[] creates an empty key list, marking the element as declared for later key lines.
      keys[w[1]];
    } else if (w[0] == "key" && w.size() == 9 && integer(w[2], 0, 100000, n) && numbers(w, 3, 6, f)) {
      auto k = keys.find(w[1]);
      if (k == keys.end()) return error = bad + ": no such element above", false;
      // Each element's key frames must rise strictly.
      if (!k->second.empty() && n <= k->second.back().frame) return error = bad + ": frames must rise", false;
      SCinematKey key{n, {}};
      std::copy(f, f + 6, key.v);
      k->second.push_back(key);
    } else if (w[0] == "fov" && w.size() == 3 && integer(w[1], 0, 100000, n) && number(w[2], f[0]) && f[0] > 1 &&
               f[0] < 170) {
      // The field of view must lie strictly between 1 and 170 degrees, with strictly rising
      // frames.
      if (!fov.empty() && n <= fov.back().first) return error = bad + ": frames must rise", false;
      fov.push_back({n, f[0]});
    } else {
      return error = bad, false;
    }
  }
  // Without a "frames" line the count stays 0 and fails here.
  if (frames < 2) return error = "the cinematic needs \"frames\" (2 or more)", false;
  if (file.elements.empty()) return error = "the cinematic has no element", false;
  // The map iterates by name, so among faulty elements the first name in sorted order is reported.
  for (const auto& [name, list] : keys) {
    if (list.empty()) return error = "element " + name + " has no key", false;
    // With this check every key lies in 0..frames-1, and earlier frames hold the first key's
    // values.
    if (list.back().frame >= frames) return error = "a key of " + name + " is past the last frame", false;
  }
  constexpr float kDegrees = 3.14159265358979323846f / 180.0f;
  for (int frame = 0; frame < frames; ++frame) {
    // Samples are indexed by element in file.elements order, then [0].
    SCinematFrameDesc fd = blankCinematFrame(file);
    for (size_t e = 0; e < file.elements.size(); ++e) {
      float v[6];
      sampleAt(keys[file.elements[e].name], frame, v);
      SCinematSampleDesc& s = fd.samples[e][0];
      std::copy(v, v + 3, s.position);
      // Degrees become radians before cinematAngle: 90 becomes about 1.5708.
      for (int a = 0; a < 3; ++a) s.angles[a] = cinematAngle(v[3 + a] * kDegrees);
    }
    // The view's field of view is 18 times the frame's focal value.
    float degrees = 60.0f;
    if (!fov.empty()) {
      // The field-of-view keys are copied into SCinematKey form so sampleAt can interpolate them
      // in v[0].
      std::vector<SCinematKey> k;
      for (const auto& [at, d] : fov) k.push_back({at, {d, 0, 0, 0, 0, 0}});
      float v[6];
      sampleAt(k, frame, v);
      degrees = v[0];
    }
    // The focal value degrees/18 is stored in 2048ths: 60 degrees gives 60/18*2048 ≈ 6826.7,
    // rounded to 6827.
    fd.focal = uint16_t(std::lround(degrees / 18.0f * 2048.0f));
    file.frames.push_back(std::move(fd));
  }
  out = writeStreamingCinematFile(file);
  return true;
}

// A cloth setup: "bone <name> <stiffness> <damping> <gravity> <coupling>
// <tip x> <tip y> <tip z>" per simulated bone (feet, seconds), written as
// the version-16 text with no collision bones and no links.
bool buildClothSetupFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  std::vector<std::pair<std::string, std::vector<float>>> bones;
  for (const Words& w : lines(text)) {
    float f[7];
    // A valid line has the name (under 32 characters) and exactly seven numbers; any other line is
    // an error.
    if (w[0] == "bone" && w.size() == 9 && w[1].size() < 32 && numbers(w, 2, 7, f))
      bones.push_back({w[1], std::vector<float>(f, f + 7)});
    else
      return error = "bad cloth line '" + joined(w) + "'", false;
  }
  if (bones.empty() || bones.size() > 64) return error = "a cloth holds 1 to 64 bones", false;
  std::ostringstream s;
  // Values are written with the stream's default formatting, six significant digits, so 0.1234567
  // is written as 0.123457.
  s << "version\n16\ncount\n" << bones.size() << "\nbones\n";
  // Each bone writes two lines: its name, then the comma list with the user's first four values, 0
  // for collide, the tip x y z, and fixed values for the rest.
  for (const auto& [name, f] : bones) {
    // stiffness, damping, gravity, coupling, collide, tip offset, spare,
    // tip radius, two limit pairs, ground friction, spare, angle limits,
    // segment collisions, segment radius.
    s << name << "\n"
      << f[0] << "," << f[1] << "," << f[2] << "," << f[3] << ",0," << f[4] << "," << f[5] << "," << f[6]
      << ",0,0.0625,-1,1,-1,1,0.5,0.75,0,0,0.1\n";
  }
  // The trailer states zero collision bones, zero links and a scale of 1.
  s << "collide\n0\nlinks\n0\nspare\n0\nscale\n1\n";
  const std::string t = s.str();
  // out holds the text's bytes with no terminating zero.
  out.assign(t.begin(), t.end());
  return true;
}

// A soft body: "bone <name> <tip x> <tip y> <tip z> <size x> <size y>
// <size z> <mass> [pinned]" per bone, "pair <bone> <bone>" per welded pair.
bool buildSoftBodySetupFromText(const std::string& text, std::vector<uint8_t>& out, std::string& error) {
  std::vector<SSoftBodyBoneText> bones;
  std::vector<std::pair<std::string, std::string>> pairs;
  auto known = [&](const std::string& name) {
    return std::any_of(bones.begin(), bones.end(), [&](const SSoftBodyBoneText& b) { return b.name == name; });
  };
  for (const Words& w : lines(text)) {
    float f[7];
    // Nine words, or ten when the last is "pinned"; the mass must be above zero.
    if (w[0] == "bone" && (w.size() == 9 || (w.size() == 10 && w[9] == "pinned")) && w[1].size() < 32 &&
        numbers(w, 2, 7, f) && f[6] > 0) {
      SSoftBodyBoneText b;
      b.name = w[1];
      std::copy(f, f + 3, b.tip);
      std::copy(f + 3, f + 6, b.sizes);
      b.mass = f[6];
      b.pinned = w.size() == 10;
      bones.push_back(b);
    } else if (w[0] == "pair" && w.size() == 3 && known(w[1]) && known(w[2])) {
      pairs.push_back({w[1], w[2]});
    } else {
      return error = "bad soft-body line '" + joined(w) + "'", false;
    }
  }
  // The bone count is checked only after all lines parse, so a bad line is reported first.
  if (bones.empty() || bones.size() > 64) return error = "a soft body holds 1 to 64 bones", false;
  const std::string t = writeSoftBodyText(bones, pairs);
  out.assign(t.begin(), t.end());
  return true;
}
