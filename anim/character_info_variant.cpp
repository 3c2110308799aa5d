/*
 * Loads one appearance block of a character from a stream and dresses a skinned model instance
 * with it. loadBinary reads the four counts, checking each against the bytes left, and sizes the
 * lists through allocMemory. It then fills the part records with their variant records and
 * material entries, the names, and the variant-wide materials, decals and rules.
 * setupModelInstance sets each model part's visibility from the shown bits, swaps the variant-wide
 * materials, dresses every selected part variant, runs the rules and copies the instance's
 * visibility back into the selection bits. dressPart hides the rest of a part's exclusion group,
 * swaps that variant's palette materials and may chain fallback parts through dressFallback, with
 * the depth bounded.
 */
#include "anim/character_info_variant.h"

#include <climits>
#include <string>

#include "anim/skeleton_modelinstance.h"
#include "core/fatal.h"
#include "core/str_list.h"
#include "core/stream.h"
#include "core/string_utils.h"
#include "render/material.h"

namespace {

// Fallback outfits are themselves dressed through fallbacks; this bounds how
// deep data can make that go.
constexpr int kMaxFallbackDepth = 8;

// A hair variant whose name matches a first column (any case) also dresses "part_ponytail" in that
// row's pony variant; only the first matching row is used.
const struct {
  const char* hair;
  const char* pony;
} kPonyTable[] = {{"BlondeLongHair", "BlondePony"},
                  {"BrownLongHair", "BrownPony"},
                  {"BlackLongHair", "BlackPony"},
                  {"GingerLongHair", "GingerPony"},
                  {"VariantLongHair", "VariantPony"}};

// Null counts as the empty string here, so a null name equals "" and never crashes the compare.
bool sameName(const char* a, const char* b) { return __qel_stricmp(a ? a : "", b ? b : "") == 0; }

// A stream that reports a negative length or position gives INT_MAX, so every count passes.
// Otherwise length 100 at position 40 gives 60, and position 120 gives 0.
int64_t bytesLeft(CInStream& in) {
  const int length = in.getLength(), at = in.tell();
  if (length < 0 || at < 0) return INT_MAX;
  return length > at ? int64_t(length) - at : 0;
}

uint32_t readU32(CInStream& in) {
  uint8_t b[4];
  if (in.read(b, 4) != 4) GTFO("CCharacterInfoVariant::loadBinary - truncated at byte %d", in.tell());
  // Bytes are assembled in little-endian order whatever the host order is.
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// A count of records each at least minBytes long that the stream still holds.
int32_t readCount(CInStream& in, int minBytes) {
  // The product is taken in 64 bits so a huge count cannot wrap. Example: a minimum of 25 bytes
  // and n = 3 needs 75 bytes, so with 60 left the load is fatal.
  const uint32_t n = readU32(in);
  if (int64_t(n) * minBytes > bytesLeft(in)) GTFO("CCharacterInfoVariant::loadBinary - count %u does not fit the file", n);
  return int32_t(n);
}

// A NUL-terminated string; the end of the stream before the NUL is a truncation.
void readString(CInStream& in, DynamicString& out) {
  std::string text;
  for (;;) {
    const int c = in.getChar();
    if (c == 0) break;
    // A negative getChar is the end of the stream.
    if (c < 0) GTFO("CCharacterInfoVariant::loadBinary - truncated at byte %d", in.tell());
    text.push_back(char(c));
  }
  out = text.c_str();
}

// Fills entries already sized by the caller, reading each entry's material name and then its
// target name. A failed load is fatal, with report used as the format for the name and the cache's
// error.
void readMaterialEntries(CInStream& in, Array<CCharacterInfoVariant::SMaterial>& list, const char* report) {
  for (int i = 0; i < list.n(); ++i) {
    CCharacterInfoVariant::SMaterial& entry = list[i];
    DynamicString name;
    readString(in, name);
    if (((const char*)name)[0]) {
      // Any reference the entry already held is released before the new load replaces it.
      CMaterialCache::removeReference(entry.material);
      entry.material = nullptr;
      String error;
      entry.material = CMaterialCache::loadByName(name, 2, error);
      if (!entry.material) GTFO(report, (const char*)name, (const char*)error);
    }
    readString(in, entry.target);
  }
}

// Nulling each pointer after its release keeps the SMaterial destructor from releasing the same
// reference a second time.
void dropMaterials(Array<CCharacterInfoVariant::SMaterial>& list) {
  for (int i = 0; i < list.n(); ++i) {
    CMaterialCache::removeReference(list[i].material);
    list[i].material = nullptr;
  }
}

}  // namespace

// ---- material entries -------------------------------------------------------

CCharacterInfoVariant::SMaterial::SMaterial(const SMaterial& other) : material(other.material), target(other.target) {
  // The copy shares the pointer, so it takes its own reference, which its destructor later gives
  // back.
  if (material) CMaterialCache::addReference(material);
}

CCharacterInfoVariant::SMaterial& CCharacterInfoVariant::SMaterial::operator=(const SMaterial& other) {
  if (this == &other) return *this;
  // Adding before removing keeps the count above zero when both entries already hold the same
  // material.
  if (other.material) CMaterialCache::addReference(other.material);
  CMaterialCache::removeReference(material);
  material = other.material;
  target = other.target;
  return *this;
}

CCharacterInfoVariant::SMaterial::~SMaterial() {
  CMaterialCache::removeReference(material);
  material = nullptr;
}

// ---- memory and loading -----------------------------------------------------

void CCharacterInfoVariant::allocMemory(int partCount, int materialCount, int decalCount, int ruleCount) {
  // Freeing first releases the references of any earlier block before the lists are resized.
  freeMemory();
  parts.n(partCount);
  for (int i = 0; i < parts.n(); ++i) {
    parts[i].flags = kPartShown;
    parts[i].values[0] = -1;
    parts[i].values[1] = -1;
    parts[i].values[2] = 0;
    parts[i].values[3] = 0;
    parts[i].name = "";
  }
  materials.n(materialCount);
  decals.n(decalCount);
  rules.n(ruleCount);
}

void CCharacterInfoVariant::freeMemory() {
  modelName = "";
  variantName = "";
  for (int p = 0; p < parts.n(); ++p)
    for (int v = 0; v < parts[p].variants.n(); ++v) dropMaterials(parts[p].variants[v].materials);
  dropMaterials(materials);
  dropMaterials(decals);
  parts.n(0);
  materials.n(0);
  decals.n(0);
  rules.n(0);
}

void CCharacterInfoVariant::loadBinary(CInStream& in) {
  uint8_t b[4] = {};
  // A short read gives version 0, which fails the check below.
  const int32_t version = in.read(b, 4) == 4 ? int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 |
                                                       uint32_t(b[3]) << 24)
                                             : 0;
  if (version != kVersion)
    GTFO("CCharacterInfoVariant::loadBinary - Bad version %d should be %d", version, kVersion);
  // The minimum sizes come from the block layout: 25 for a part record (variant count, flags and
  // four ints, 24 bytes, plus the name's NUL), 2 for a material entry (two NULs) and 12 for a rule
  // (kind, part count and master count).
  const int32_t partCount = readCount(in, 25), materialCount = readCount(in, 2), decalCount = readCount(in, 2),
                ruleCount = readCount(in, 12);
  allocMemory(partCount, materialCount, decalCount, ruleCount);
  for (int p = 0; p < parts.n(); ++p) {
    SPartInfo& part = parts[p];
    // 10 is the smallest variant record: material count and flags (8 bytes) plus two empty names.
    part.variants.n(readCount(in, 10));
    part.flags = readU32(in);
    for (int32_t& value : part.values) value = int32_t(readU32(in));
    readString(in, part.name);
    for (int v = 0; v < part.variants.n(); ++v) {
      SPartVariant& variant = part.variants[v];
      variant.materials.n(readCount(in, 2));
      variant.flags = readU32(in);
      readString(in, variant.name);
      // Only the first variant of a shown part starts selected.
      if (v == 0 && (part.flags & kPartShown))
        variant.flags |= kVariantSelected;
      else
        variant.flags &= ~kVariantSelected;
      readString(in, variant.secondName);
      readMaterialEntries(in, variant.materials, "Can't load material %s.  %s");
    }
  }
  readString(in, modelName);
  readString(in, variantName);
  clothFlag = int32_t(readU32(in));
  readString(in, voiceName);
  readString(in, secondText);
  readString(in, voiceBone);
  readString(in, lipSyncName);
  readMaterialEntries(in, materials, "Can't load material %s.  %s");
  readMaterialEntries(in, decals, "Can't load decal %s.  %s");
  // Rules come last in the block; a broken rule record is fatal inside
  // CCharacterInfoRule::loadBinary.
  for (int i = 0; i < rules.n(); ++i) rules[i].loadBinary(in);
}

bool CCharacterInfoVariant::cache(String& error, CStrList& warnings) const {
  // Only the variant-wide materials and decals can fail the call; the first failure returns at
  // once with that material's error.
  for (const Array<SMaterial>* list : {&materials, &decals})
    for (int i = 0; i < list->n(); ++i)
      if ((*list)[i].material && !(*list)[i].material->cache(error, warnings)) return false;
  for (int p = 0; p < parts.n(); ++p)
    for (int v = 0; v < parts[p].variants.n(); ++v) {
      const Array<SMaterial>& list = parts[p].variants[v].materials;
      for (int i = 0; i < list.n(); ++i) {
        if (!list[i].material) continue;
        String ignored;
        list[i].material->cache(ignored, warnings);
      }
    }
  return true;
}

// ---- dressing ---------------------------------------------------------------

bool CCharacterInfoVariant::checkInstance(const CDeformableModelInstance* instance, String& error) const {
  // The model name is compared without regard to case.
  if (!instance || parts.n() == 0) {
    error = "No model or parts";
    return false;
  }
  if (!sameName(instance->modelName, modelName)) {
    error.printf("Model name mismatch %s - %s", instance->modelName, (const char*)modelName);
    return false;
  }
  return true;
}

void CCharacterInfoVariant::applyRules(CDeformableModelInstance* instance) const {
  // Rules run from the last to the first.
  for (int i = rules.n() - 1; i >= 0; --i) rules[i].apply(instance);
}

bool CCharacterInfoVariant::setupModelInstance(CDeformableModelInstance* instance, String& error) const {
  if (!checkInstance(instance, error)) return false;
  const int modelParts = instance->getPartCount();
  // A model with fewer parts than records is accepted; one with more is refused.
  if (modelParts > parts.n()) {
    error.printf("Partcount mismatch for model %s %d > %d\n", instance->modelName, modelParts, parts.n());
    return false;
  }
  // Records past the model's parts describe nothing on this model.
  for (int i = 0; i < modelParts; ++i) instance->setPartStatus(i, (parts[i].flags & kPartShown) != 0);
  instance->resetMaterialPalette();
  for (int i = 0; i < materials.n(); ++i) {
    const SMaterial& entry = materials[i];
    // Entries without a target or without a material change nothing.
    if (((const char*)entry.target)[0] && entry.material) instance->swapMaterial(entry.target, entry.material->name);
  }
  // Dressing a part clears the selection of every other variant in its exclusion group, unless the
  // part is named "Ponytail". Once one selected variant is dressed, later ones in that group no
  // longer carry the bit and are skipped.
  for (int p = 0; p < modelParts; ++p)
    for (int v = parts[p].variants.n() - 1; v >= 0; --v)
      if (parts[p].variants[v].flags & kVariantSelected) {
        String ignored;
        dressPart(instance, p, v, ignored, true, 0);
      }
  applyRules(instance);
  vUpdateVariantsToLatestPartStatus(instance);
  return true;
}

bool CCharacterInfoVariant::setupPartVariant(CDeformableModelInstance* instance, int part, int variant, String& error,
                                             bool apply) const {
  return dressPart(instance, part, variant, error, apply, 0);
}

bool CCharacterInfoVariant::dressPart(CDeformableModelInstance* instance, int part, int variant, String& error,
                                      bool apply, int depth) const {
  if (!checkInstance(instance, error)) return false;
  const int modelParts = instance->getPartCount() < parts.n() ? instance->getPartCount() : parts.n();
  if (part < 0 || part >= modelParts || variant < 0 || variant >= parts[part].variants.n()) {
    error.printf("CCharacterInfoVariant::setupPartVariant: no part %d variant %d\n", part, variant);
    return false;
  }
  SPartInfo& dressed = parts[part];
  SPartVariant& chosen = dressed.variants[variant];

  // Both states are sampled before the group is hidden below, so they describe what was shown
  // before this dressing.
  bool fullBodyShown = false;
  for (int p = modelParts - 1; p >= 0; --p)
    if ((parts[p].flags & kPartFullBody) && instance->getPartStatus(p)) {
      fullBodyShown = true;
      break;
    }
  const int quibHead = instance->findPartByName("part_quibhead", nullptr);
  const bool quibHeadShown = quibHead >= 0 && instance->getPartStatus(quibHead);

  const uint32_t group = dressed.flags & kPartGroupMask;
  // A part named "Ponytail" (any case) leaves the rest of its exclusion group as it is.
  if (!sameName(dressed.name, "Ponytail")) {
    for (int p = modelParts - 1; p >= 0; --p) {
      if ((parts[p].flags & kPartGroupMask) != group) continue;
      // The dressed part is hidden here too, but it keeps its shown bit and is shown again right
      // after the loop.
      instance->setPartStatus(p, false);
      if (p != part) parts[p].flags &= ~kPartShown;
      for (int v = 0; v < parts[p].variants.n(); ++v)
        if (p != part || v != variant) parts[p].variants[v].flags &= ~kVariantSelected;
    }
  }
  instance->setPartStatus(part, true);
  dressed.flags |= kPartShown;
  chosen.flags |= kVariantSelected;

  // The variant's materials go into the palette slots whose model material
  // they name; walking both lists backwards leaves the first-listed entry.
  CDeformableModel* model = instance->getModelPtr();
  CMaterial** palette = const_cast<CMaterial**>(instance->getMaterialPalette());  // the instance's own array
  // A slot past the model's own palette has no model material to match and is skipped.
  for (int slot = instance->getPaletteCount() - 1; slot >= 0; --slot) {
    const CMaterial* own = slot < int(model->materialPal.size()) ? model->materialPal[size_t(slot)] : nullptr;
    if (!own) continue;
    for (int i = chosen.materials.n() - 1; i >= 0; --i) {
      const SMaterial& entry = chosen.materials[i];
      if (!entry.material || !sameName(entry.target, own->name)) continue;
      // A fresh reference is loaded with the model's geometry types. A failed load returns false,
      // and slots already replaced stay replaced.
      CMaterial* loaded = CMaterialCache::loadByName(entry.material->name, model->getMaterialGeometryTypes(), error);
      if (!loaded) return false;
      CMaterialCache::removeReference(palette[slot]);
      palette[slot] = loaded;
    }
  }

  // A shirt dressed over a shown full-body part hides every shown full-body part and puts on the
  // long-sleeve fallback.
  if (fullBodyShown && (group & kGroupShirt)) {
    for (int p = 0; p < modelParts; ++p)
      if ((parts[p].flags & kPartFullBody) && instance->getPartStatus(p)) instance->setPartStatus(p, false);
    if (!dressFallback(instance, part, "part_longsleeveshirt", "LongSleevePink", error, depth)) return false;
  }
  // Trousers dressed under a shown full-body part get the tight-pants fallback, unless the dressed
  // part is itself full-body.
  if (fullBodyShown && (group & kGroupTrousers) && !(dressed.flags & kPartFullBody))
    if (!dressFallback(instance, part, "part_tightpants", "SkinnyDarkBlue", error, depth)) return false;
  // A head part dressed while "part_quibhead" is shown brings the short-hair fallback, unless the
  // dressed part is named "QuibHead".
  if (quibHeadShown && (group & kGroupHead) && !sameName(dressed.name, "QuibHead"))
    if (!dressFallback(instance, part, "part_shorthair", "ShortBlonde", error, depth)) return false;
  for (const auto& row : kPonyTable)
    if (sameName(chosen.name, row.hair)) {
      if (!dressFallback(instance, part, "part_ponytail", row.pony, error, depth)) return false;
      break;
    }
  // Fallbacks pass false here, so rules and the bit sync run once, at the outermost call.
  if (apply) {
    applyRules(instance);
    vUpdateVariantsToLatestPartStatus(instance);
  }
  return true;
}

bool CCharacterInfoVariant::dressFallback(CDeformableModelInstance* instance, int dressing, const char* partName,
                                          const char* wanted, String& error, int depth) const {
  // The fallback part is found by its model part name, and its index also selects its record in
  // parts.
  const int part = instance->findPartByName(partName, nullptr);
  if (part < 0) {
    error.printf("CCharacterInfoVariant::setupPartVariant: part not found: %s\n", partName);
    return false;
  }
  // A fallback part already being dressed is put on already; dressing it
  // again would only ask for itself once more.
  if (part == dressing) return true;
  if (depth >= kMaxFallbackDepth) {
    error.printf("CCharacterInfoVariant::setupPartVariant: fallbacks nest too deep at %s\n", partName);
    return false;
  }
  if (part < parts.n())
    for (int v = parts[part].variants.n() - 1; v >= 0; --v)
      if (sameName(parts[part].variants[v].name, wanted)) return dressPart(instance, part, v, error, false, depth + 1);
  error.printf("CCharacterInfoVariant::setupPartVariant: variant not found: %s / %s\n", partName, wanted);
  return false;
}

// Hidden parts lose every variant selection but keep their shown bit. A shown part gets its shown
// bit, and variant 0 is selected when none is.
void CCharacterInfoVariant::vUpdateVariantsToLatestPartStatus(CDeformableModelInstance* instance) const {
  if (!instance) return;
  const int modelParts = instance->getPartCount() < parts.n() ? instance->getPartCount() : parts.n();
  for (int p = 0; p < modelParts; ++p) {
    SPartInfo& record = parts[p];
    const bool shown = instance->getPartStatus(p);
    bool anySelected = false;
    for (int v = 0; v < record.variants.n(); ++v) {
      if (!shown) record.variants[v].flags &= ~kVariantSelected;
      anySelected |= (record.variants[v].flags & kVariantSelected) != 0;
    }
    if (shown) {
      record.flags |= kPartShown;
      if (!anySelected && record.variants.n() > 0) record.variants[0].flags |= kVariantSelected;
    }
  }
}
