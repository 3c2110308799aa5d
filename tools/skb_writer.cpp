/*
 * Serializes a skeleton description into one little-endian byte stream, in a fixed order. That
 * order is the class table, then the dependency list padded to 4 bytes, then bones, ranges,
 * variables, head and eye bones, and finally the library and output graphs. Each graph is its own
 * node record followed by its node records, and each node record is built by one shared routine.
 * Count fields come from the vectors, except for the bone count, which an override can replace.
 */
#include "tools/skb_writer.h"

#include <cstring>

namespace {

void put16(std::vector<uint8_t>& o, int v) {
  o.push_back(uint8_t(v));
  o.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
void putFloat(std::vector<uint8_t>& o, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  put32(o, u);
}
void putChars(std::vector<uint8_t>& o, const std::string& s, size_t size) {
  // Exactly `size` bytes are written: at most size - 1 characters, then zeros. The field therefore
  // always ends in a zero byte.
  for (size_t i = 0; i < size; ++i) o.push_back(i < s.size() && i + 1 < size ? uint8_t(s[i]) : 0);
}
void putEmptyUserData(std::vector<uint8_t>& o) {
  // Every event and range carries this 8-byte empty user-data block.
  put32(o, 1);  // version
  put32(o, 0);  // no items
}

// The fixed fields take 228 bytes: flags are at offset 224 and the sound count at 228. Each sound
// then takes 100 bytes, each effect 80, each event 16 and each range 20.
void putNode(std::vector<uint8_t>& o, const SSkbNode& n) {
  put32(o, uint32_t(n.classHash));
  put32(o, uint32_t(n.classVersion));
  putChars(o, n.name, 64);
  putChars(o, n.filename, 128);
  putFloat(o, n.fps);
  put32(o, uint32_t(n.frameCount));
  putFloat(o, n.entryTweenTime);
  putFloat(o, n.exitTweenTime);
  putFloat(o, n.entryFrame);
  put32(o, uint32_t(n.nextAnimation));
  put32(o, uint32_t(n.flags));
  put32(o, uint32_t(n.sounds.size()));
  for (const SSkbSoundEvent& s : n.sounds) {
    putChars(o, s.name, 64);
    putFloat(o, s.probability);
    put32(o, uint32_t(s.bone));
    putChars(o, s.tag, 24);
    // A zero word closes each sound record: 64 + 4 + 4 + 24 + 4 = 100 bytes.
    put32(o, 0);
  }
  put32(o, uint32_t(n.effects.size()));
  for (const SSkbEffectEvent& e : n.effects) {
    putChars(o, e.name, 44);
    putFloat(o, e.probability);
    put32(o, uint32_t(e.bone));
    putChars(o, e.tag, 24);
    // The attach byte plus three zero bytes close the effect record at 44 + 4 + 4 + 24 + 4 = 80
    // bytes.
    o.push_back(e.attach);
    o.push_back(0);
    o.push_back(0);
    o.push_back(0);
  }
  put32(o, uint32_t(n.events.size()));
  for (const SSkbEvent& e : n.events) {
    put16(o, e.frame);
    put16(o, e.kind);
    put32(o, uint32_t(e.data));
    putEmptyUserData(o);
  }
  put32(o, uint32_t(n.ranges.size()));
  for (const SSkbRange& r : n.ranges) {
    put32(o, uint32_t(r.identifier));
    putFloat(o, r.start);
    putFloat(o, r.end);
    putEmptyUserData(o);
  }
  put32(o, uint32_t(n.inputs.size()));
  for (int32_t i : n.inputs) put32(o, uint32_t(i));
  put32(o, uint32_t(n.variables.size()));
  for (int32_t v : n.variables) put32(o, uint32_t(v));
  // No count precedes the extra words. The reader has to know how many to expect from the node's
  // class.
  for (int32_t x : n.extra) put32(o, uint32_t(x));
}

void putGraph(std::vector<uint8_t>& o, const SSkbGraph& g) {
  putNode(o, g.record);
  put32(o, uint32_t(g.nodes.size()));
  for (const SSkbNode& n : g.nodes) {
    // The class hash is written before the node record, which starts with the same hash again.
    put32(o, uint32_t(n.classHash));  // the hash stands twice in a row
    putNode(o, n);
  }
  put32(o, uint32_t(g.root));
}

}  // namespace

std::vector<uint8_t> writeSkbNodeRecord(const SSkbNode& node) {
  std::vector<uint8_t> o;
  putNode(o, node);
  return o;
}

std::vector<uint8_t> writeSkbFile(const SSkbFile& f) {
  std::vector<uint8_t> o;
  put32(o, uint32_t(f.version));
  put32(o, uint32_t(f.classes.size()));
  for (const SSkbClass& c : f.classes) {
    put32(o, uint32_t(c.hash));
    put32(o, uint32_t(c.version));
  }
  // Dependency list: 16-byte record and a name each, an empty name last,
  // padded to a multiple of 4 from the file start.
  for (const std::string& d : f.dependencies) {
    // Each dependency is 16 zero bytes followed by its NUL-terminated name.
    o.insert(o.end(), 16, 0);
    o.insert(o.end(), d.begin(), d.end());
    o.push_back(0);
  }
  // The terminating entry is 16 zero bytes and an empty name.
  o.insert(o.end(), 16, 0);
  o.push_back(0);
  while (o.size() % 4) o.push_back(0);
  put32(o, f.boneCountOverride >= 0 ? uint32_t(f.boneCountOverride) : uint32_t(f.bones.size()));
  // Each bone is 24 + 4 + 4 + 4 + 36 + 4 = 76 bytes.
  for (const SSkbBone& b : f.bones) {
    putChars(o, b.name, 24);
    put32(o, uint32_t(b.hash));
    put32(o, uint32_t(b.parent));
    put32(o, uint32_t(b.mirror));
    for (float v : b.canonical) putFloat(o, v);
    put32(o, uint32_t(b.lastDescendant));
  }
  put32(o, uint32_t(f.ranges.size()));
  for (const auto& r : f.ranges) {
    // Each range is a 32-byte name followed by its value, 36 bytes in all.
    putChars(o, r.first, 32);
    put32(o, uint32_t(r.second));
  }
  put32(o, uint32_t(f.variables.size()));
  for (const SSkbVariable& v : f.variables) {
    putChars(o, v.name, 24);
    putFloat(o, v.defaultValue);
    putFloat(o, v.minimum);
    putFloat(o, v.maximum);
  }
  put32(o, uint32_t(f.headBone));
  put32(o, uint32_t(f.eyeBones[0]));
  put32(o, uint32_t(f.eyeBones[1]));
  put32(o, uint32_t(f.library.size()));
  // All library graphs precede all output graphs, and each list has its own count.
  for (const SSkbGraph& g : f.library) putGraph(o, g);
  put32(o, uint32_t(f.outputs.size()));
  for (const SSkbGraph& g : f.outputs) putGraph(o, g);
  return o;
}
