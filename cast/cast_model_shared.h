#pragma once
// What the cast's skinned actors (the cast member base, the cast object and
// the cinematic skeleton model) do alike with their model: find a bone, put
// an actor at a bone, adopt the shell actor, scale from the root bone, and
// draw the developer's click box. Internal to the cast folder.

#include <cstdint>

class CActor;
class CActorBase;
class CDisplayList;
class CGameDefModelInstance;
class CVector;

namespace cast_model {

// The bone's index; -1 for no skeleton, an empty name or a bone it lacks.
int findBone(const CGameDefModelInstance& model, const char* bone);

// Puts `actor` at `bone` (an index the skeleton has) of `owner`'s model,
// turned as the bone.
void placeAtBone(CActor& actor, CGameDefModelInstance& model, int bone, const CActorBase& owner);

// The shell actor, when there is one: it follows `owner` (at `bone` when
// the skeleton has it) when `relocate` is on, and is marked as the owner's
// shell.
void adoptShell(CActor& owner, CGameDefModelInstance& model, const char* bone, bool relocate);

// Scales the model uniformly from its root bone "d_root"; posing rebuilds
// the bones each frame, so this runs after every pose. The owner's box is
// scaled by `boxFactor` once each time `scale` takes a new value
// (`boxScale` keeps the last). False, with the debug line "<where> bone
// d_root not found in actor <name> for Scaling", without a root bone.
bool scaleFromRoot(CActor& owner, CGameDefModelInstance& model, float scale, float boxFactor, float& boxScale,
                   const char* where);

// The developer's green box: the click box at the actor, in `colour`.
void addClickBox(CDisplayList& list, const CActorBase& actor, const CVector& min, const CVector& max,
                 uint32_t colour);

}  // namespace cast_model
