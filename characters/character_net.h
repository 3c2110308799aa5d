#pragma once
// The network callbacks of the character's four synchronised values,
// registered by CCharacter::initProperties. Wire formats, 16-bit fields
// big-endian:
//   modelNetData        2 + 4n: channel mask, then per started channel the
//                       animation index and the frame truncated (low 16 bits)
//   PositionData        12: position, velocity as half floats
//   OrientData          1 + 2n: component mask, then each sent component as
//                       signed thousandths (angles wrapped, then the spin)
//   movementRequestNet  6: the generic vector packing

#include <cstdint>

class CEntity;
class CSynchronizedProperty;

void CCharacter_modelNetData_send(CEntity*, const CSynchronizedProperty*);
void CCharacter_modelNetData_recv(CEntity* entity, const CSynchronizedProperty*);
bool CCharacter_modelNetData_shouldUpdate(CEntity* entity, const CSynchronizedProperty*, float, unsigned int, float,
                                          int);
void CCharacter_modelNetData_interp(CEntity* entity, const CSynchronizedProperty*, float seconds);
int CCharacter_modelNetData_pack(CEntity* entity, const CSynchronizedProperty*, uint8_t* bytes);
int CCharacter_modelNetData_unpack(CEntity*, const CSynchronizedProperty*, const uint8_t* bytes, void* destination);

void CCharacter_PositionData_send(CEntity* entity, const CSynchronizedProperty*);
void CCharacter_PositionData_recv(CEntity* entity, const CSynchronizedProperty*);
bool CCharacter_PositionData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int,
                                          float, int);
void CCharacter_PositionData_interp(CEntity* entity, const CSynchronizedProperty* property, float seconds);
int CCharacter_PositionData_pack(CEntity* entity, const CSynchronizedProperty*, uint8_t* bytes);
int CCharacter_PositionData_unpack(CEntity*, const CSynchronizedProperty*, const uint8_t* bytes, void* destination);

void CCharacter_OrientData_send(CEntity* entity, const CSynchronizedProperty*);
void CCharacter_OrientData_recv(CEntity* entity, const CSynchronizedProperty*);
bool CCharacter_OrientData_shouldUpdate(CEntity* entity, const CSynchronizedProperty* property, float, unsigned int,
                                        float, int);
void CCharacter_OrientData_interp(CEntity* entity, const CSynchronizedProperty* property, float seconds);
int CCharacter_OrientData_pack(CEntity* entity, const CSynchronizedProperty*, uint8_t* bytes);
int CCharacter_OrientData_unpack(CEntity*, const CSynchronizedProperty*, const uint8_t* bytes, void* destination);

void CCharacter_movementRequest_recv(CEntity* entity, const CSynchronizedProperty*);
