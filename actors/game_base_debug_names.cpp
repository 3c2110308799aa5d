// Debug labels: every visible actor's name drawn over it, a spline path's in its
// line colour. The game base's, kept with the level actors whose classes it reads.
#include <cstdint>
#include <cstring>

#include "actors/spline_path.h"
#include "framework/actor.h"
#include "framework/game_base.h"
#include "render/debug_draw_tools.h"
#include "render/display_list.h"
#include "render/font.h"
#include "render/mini3d.h"

namespace {

// A cap on labels per frame: visible actors past the 256th in the actor list get none.
constexpr int kMaxActorNameLabels = 256;
// The label colour for every actor that is not a spline path.
constexpr uint32_t kActorNameColour = 0xFF00FF00u;
constexpr int kActorNameNodeFlags = 0x42;

// Each label holds its own copy of the name, at most 31 characters plus the terminator, so it
// outlives the actor's string.
struct SActorNameLabel {
  char name[32];
  float x, y, z;
  uint32_t colour;
};

// The node's user data: the count and where the labels are, then the labels.
struct SActorNameDisplayListData {
  int32_t count;
  SActorNameLabel* labels;
};

// Projects the world point; a nonzero outcode skips the label, and the text is centred on the
// projected x.
void renderActorNameDebug3d(const SActorNameLabel& label) {
  if (!gEdFont) return;
  const float at[3] = {label.x, label.y, label.z};
  STVertex v;
  CMini3D::rotatePoint(at, v);
  if (v.outcode != 0) return;   // behind the camera or off the screen
  const float width = gEdFont->getTextWidth(label.name);
  gEdFont->drawText(label.name, v.sx - width * 0.5f, v.sy, label.colour, 0xFF000000u);
}

// The origin is zeroed while drawing because labels hold world positions, and the caller's origin
// is restored afterwards.
void actorNameDisplayListCallback(SDisplayListCallbackInfo* info) {
  const auto* data = static_cast<const SActorNameDisplayListData*>(info->node->userData);
  const CVector origin = CMini3D::getOrigin();
  CMini3D::setOrigin(CVector(0, 0, 0));
  for (int i = 0; i < data->count; ++i) renderActorNameDebug3d(data->labels[i]);
  CMini3D::setOrigin(origin);
}

// One display-list allocation holds the header and then the labels packed right after it. The
// header's pointer points into that same block; for three labels it is the header size plus three
// label sizes.
SActorNameDisplayListData* setupActorNameDisplayListData(CDisplayList& list, const SActorNameLabel* labels,
                                                         int count) {
  const int bytes = int(sizeof(SActorNameDisplayListData)) + count * int(sizeof(SActorNameLabel));
  auto* data = static_cast<SActorNameDisplayListData*>(list.allocUserData(bytes, nullptr));
  data->count = count;
  data->labels = reinterpret_cast<SActorNameLabel*>(reinterpret_cast<uint8_t*>(data) + sizeof(SActorNameDisplayListData));
  std::memcpy(data->labels, labels, sizeof(SActorNameLabel) * size_t(count));
  return data;
}

}  // namespace

void CGameBase::addDebugActorName3DToDisplayList(CDisplayList& list) {
  // The static buffer is refilled on every call, and its contents are copied into the display list
  // before the next call can overwrite them.
  static SActorNameLabel labels[kMaxActorNameLabels];
  int count = 0;
  CBoundingBox3D box;
  box.setEmpty();
  for (CActor* actor = firstActor; actor && count < kMaxActorNameLabels; actor = actor->nextActor) {
    actor->instance(list);
    // Each actor's local box is tested in its own frame, and only actors that pass under the 0x807
    // mask are labelled.
    const int kept = list.checkBox(actor->localBox, kActorNameNodeFlags);
    list.instanceRestore();
    if (!(kept & 0x807)) continue;
    SActorNameLabel& label = labels[count++];
    std::memset(label.name, 0, sizeof(label.name));
    // memset plus a copy limited to 31 bytes always leaves the name terminated, even when it is
    // cut short.
    std::strncpy(label.name, actor->getName(), sizeof(label.name) - 1);
    label.x = actor->pos.x;
    // The label sits 0.75 ft above the top of the actor's local box, measured from its world
    // position.
    label.y = actor->pos.y + actor->localBox.max.y + 0.75f;
    label.z = actor->pos.z;
    // cast yields null for any actor that is not a spline path, which then gets the default
    // colour.
    const CSplinePath* path = static_cast<const CSplinePath*>(CEntity::cast(actor, CSplinePath::registryEntry.nameHash));
    label.colour = path ? path->getRenderLineColor() : kActorNameColour;
    // The node's box grows to hold every label position.
    box.add(CVector(label.x, label.y, label.z));
  }
  if (count == 0) return;
  SActorNameDisplayListData* data = setupActorNameDisplayListData(list, labels, count);
  // The node skips the trivial reject, so labels are handed to the callback whatever its box.
  list.addNodeNoTrivialReject(box, &actorNameDisplayListCallback, kActorNameNodeFlags, nullptr, 0, data);
}
