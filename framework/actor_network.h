#pragma once
// The actor base's callbacks for its synchronised properties (pos, orient):
// registered in its network description; with no transport only their local
// effects exist.

#include "framework/net_entity.h"

class CEntity;

void CActorBase_pos_send(CEntity* entity, const CSynchronizedProperty* property);      // does nothing
void CActorBase_orient_send(CEntity* entity, const CSynchronizedProperty* property);   // does nothing
// Move the actor to the value of the property's history (none without a
// transport); nothing for an attached actor or one that needs no update.
void CActorBase_pos_interp(CEntity* entity, const CSynchronizedProperty* property, float dt);
void CActorBase_orient_interp(CEntity* entity, const CSynchronizedProperty* property, float dt);
// False when the actor needs no update or is attached; else whether the row's bit is set.
bool CActorBase_pos_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float time, unsigned int tick,
                                 float threshold, int rate);
bool CActorBase_orient_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float time,
                                    unsigned int tick, float threshold, int rate);
