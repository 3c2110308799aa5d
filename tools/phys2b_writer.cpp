/*
 * Serialises an SPhys2bFile into a little-endian byte vector, one section after another in fixed
 * field order. Small helpers write words, floats and strings. putDefinition and putProperties lay
 * out the nested records, using putMass and putGeomInfo for the fixed-size mass and shape blocks.
 * Every counted list goes through countOf, so an override changes only the count written, never
 * the records that follow. makeSimplePhys2b builds a minimal input for writePhys2bFile.
 */
#include "tools/phys2b_writer.h"

#include <cstring>

#include "tools/tex_file_writer.h"

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void putS(std::vector<uint8_t>& out, int32_t v) { put32(out, uint32_t(v)); }
void putF(std::vector<uint8_t>& out, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(out, v);
}
// Writes the bytes and a NUL; when padded, zeros follow until the total is a multiple of 4: box
// takes 4 bytes, crate 6 + 2 = 8, an empty string 4.
void putString(std::vector<uint8_t>& out, const std::string& s, bool padded) {
  out.insert(out.end(), s.begin(), s.end());
  out.push_back(0);
  if (padded)
    for (size_t pad = (4 - (s.size() + 1) % 4) % 4; pad > 0; --pad) out.push_back(0);
}
// -1 selects the list's length; any other value is written even when it disagrees with the records
// that follow.
int32_t countOf(int32_t override, size_t size) { return override != -1 ? override : int32_t(size); }

// 4 + 12 + 12 + 4 + 48 bytes; the filler bytes are copied as stored rather than zeroed.
void putMass(std::vector<uint8_t>& out, const SPhys2bMass& m) {
  putF(out, m.mass);
  out.insert(out.end(), m.filler, m.filler + 12);
  for (float c : m.centre) putF(out, c);
  put32(out, m.fourth);
  for (float i : m.inertia) putF(out, i);
}

// 4 + 12 + 12 + 36 + 4 + 4 = 72 bytes, with the orientation written in stored order.
void putGeomInfo(std::vector<uint8_t>& out, const SPhys2bGeomInfo& g) {
  putS(out, g.type);
  for (float v : g.centre) putF(out, v);
  for (float v : g.size) putF(out, v);
  for (float v : g.orientation) putF(out, v);
  putS(out, g.groundType);
  putS(out, g.material);
}

void putDefinition(std::vector<uint8_t>& out, const SPhys2bDefinition& d) {
  putString(out, d.name, true);
  putS(out, d.propertiesIndex);
  putS(out, countOf(d.componentCount, d.components.size()));
  // Each component writes its neighbour count just before its neighbours; its toss name is the one
  // unpadded string.
  for (const SPhys2bComponent& c : d.components) {
    putS(out, c.type);
    putString(out, c.tossName, false);
    putS(out, c.flags);
    putF(out, c.hitPoints);
    putS(out, c.propertiesIndex);
    putS(out, c.auxIndex);
    putS(out, c.damageStages);
    putS(out, c.gibSetIndex);
    putS(out, countOf(c.neighbourCount, c.neighbours.size()));
    for (int32_t n : c.neighbours) putS(out, n);
  }
  putS(out, countOf(d.logicalPartCount, d.logicalParts.size()));
  for (const SPhys2bLogicalPart& p : d.logicalParts) {
    putS(out, p.type);
    putS(out, p.componentIndex);
    putS(out, p.damageStage);
    putMass(out, p.mass);
  }
  putS(out, countOf(d.renderPartCount, d.renderParts.size()));
  for (const SPhys2bRenderPart& p : d.renderParts) {
    putS(out, p.logicalPartIndex);
    putS(out, p.modelIndex);
    putS(out, p.modelPartIndex);
  }
  putS(out, countOf(d.collisionPartCount, d.collisionParts.size()));
  for (const SPhys2bCollisionPart& p : d.collisionParts) {
    putS(out, p.logicalPartIndex);
    putS(out, p.modelIndex);
    putS(out, p.collisionPartHandle);
    putGeomInfo(out, p.info);
  }
  // The definition ends with the threshold, the whole-definition mass block and the gib selector.
  putF(out, d.hitPointThreshold);
  putMass(out, d.mass);
  putS(out, d.gibSelector);
}

void putProperties(std::vector<uint8_t>& out, const SPhys2bProperties& p) {
  putF(out, p.firstValue);
  putF(out, p.chance);
  // names[0] to names[7] follow chance; names[8] and names[9] come later, after forceFactor.
  for (int i = 0; i < 8; ++i) putString(out, p.names[i], true);
  putF(out, p.damageThreshold);
  putF(out, p.contactValue);
  putF(out, p.gravityScale);
  put32(out, p.flags);
  putF(out, p.forceFactor);
  putString(out, p.names[8], true);
  putString(out, p.names[9], true);
  putF(out, p.hurtValue);
  putS(out, p.gameFlags);
  putString(out, p.gameEffect, true);
  putF(out, p.secondValue);
  putString(out, p.secondName, true);
  putF(out, p.thirdValue);
}

}  // namespace

std::vector<uint8_t> writePhys2bFile(const SPhys2bFile& f) {
  std::vector<uint8_t> out;
  // The three version words come first, then the dependency list written by the texture-file
  // writer's helper.
  for (uint32_t v : f.versions) put32(out, v);
  writeAssetBuildDependencyList(out, f.dependencies);
  putS(out, countOf(f.modelCount, f.models.size()));
  for (const std::string& m : f.models) putString(out, m, true);
  putS(out, countOf(f.gibSetCount, f.gibSets.size()));
  for (const std::vector<SPhys2bGib>& set : f.gibSets) {
    // A gib set's own count is always its real size; only the number of sets can be overridden.
    putS(out, int32_t(set.size()));
    for (const SPhys2bGib& g : set) {
      putS(out, g.modelIndex);
      putS(out, g.modelPartIndex);
    }
  }
  putS(out, countOf(f.definitionCount, f.definitions.size()));
  for (const SPhys2bDefinition& d : f.definitions) putDefinition(out, d);
  putS(out, countOf(f.propertiesCount, f.properties.size()));
  for (const SPhys2bProperties& p : f.properties) putProperties(out, p);
  return out;
}

// Component 0 uses property record 0, the only one created. The single collision part keeps its
// default type 1, identity orientation and logical part 0, with size 2 × 1 × 3. No models or
// render parts are listed.
SPhys2bFile makeSimplePhys2b(const std::string& definitionName) {
  SPhys2bFile f;
  SPhys2bDefinition d;
  d.name = definitionName;
  d.components.resize(1);
  d.components[0].propertiesIndex = 0;
  d.logicalParts.resize(1);
  d.logicalParts[0].mass.mass = 1.0f;
  SPhys2bCollisionPart part;
  part.info.size[0] = 2;
  part.info.size[1] = 1;
  part.info.size[2] = 3;
  d.collisionParts.push_back(part);
  d.mass.mass = 1.0f;
  f.definitions.push_back(d);
  f.properties.resize(1);
  return f;
}
