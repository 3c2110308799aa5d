// The navigation mesh's script classes: CNavMesh (the one global mesh, its
// parts switched and retyped by name) and the terrain-kind record.

#include <cstring>

#include "core/string_utils.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "world/navmesh.h"

namespace {

using VM = VelmorVirtualMachine;

// The word that the script global "@CNavMesh gNavMesh" reads through its mapped window. It starts
// at 0, and initClass re-registers gNavMesh whenever this word no longer resolves to it.
uint32_t gNavMeshReference = 0;   // the script word of "@CNavMesh gNavMesh"

// Reads the reference word at the given byte offset of the call frame and resolves it to the mesh.
// A null frame gives null, and each proxy turns a null result into a script exception.
CNavMesh* navMeshOf(const uint8_t* frame, int offset) {
  return frame ? static_cast<CNavMesh*>(VM::objectFromReference(frameWord(frame, offset))) : nullptr;
}

// Frame layout: word 0 is the mesh reference, word 4 the part name, and word 8 the script bool
// held as an int. Any nonzero value enables the part.
void enablePartByName_proxy(uint8_t* f) {
  CNavMesh* mesh = navMeshOf(f, 0);
  if (!mesh) {
    VM::nativeFunctionException("CNavMesh::enablePartByName - called on NULL object", -10);
    return;
  }
  mesh->enablePartByName(frameString(f, 4), frameInt(f, 8) != 0);
}

// The bool result occupies frame word 0, so in this call the object reference sits at offset 4 and
// the part name at offset 8.
void getPartEnabledByName_proxy(uint8_t* f) {
  CNavMesh* mesh = navMeshOf(f, 4);
  if (!mesh) {
    VM::nativeFunctionException("CNavMesh::getPartEnabledByName - called on NULL object", -10);
    return;
  }
  setFrameBool(f, 0, mesh->getPartEnabledByName(frameString(f, 8)));
}

// Frame layout: the mesh at 0, the part name at 4, and the terrain record at 8. The record's three
// bools are 4-byte words at 0, 4 and 8, the same offsets STerrainTypeInfo::initClass exports.
void setPartTerrainTypeByName_proxy(uint8_t* f) {
  CNavMesh* mesh = navMeshOf(f, 0);
  if (!mesh) {
    VM::nativeFunctionException("CNavMesh::setPartTerrainTypeByName - called on NULL object", -10);
    return;
  }
  const uint8_t* record = frameObject(f, 8, sizeof(STerrainTypeInfo));
  // Without a record the mesh is left unchanged and no script exception is raised.
  if (!record) return;
  STerrainTypeInfo info;
  // Each flag is copied separately into a native record, so the native struct's own layout need
  // not match the script words.
  std::memcpy(&info.land, record, 4);
  std::memcpy(&info.air, record + 4, 4);
  std::memcpy(&info.sea, record + 8, 4);
  mesh->setPartTerrainTypeByName(frameString(f, 4), &info);
}

void terrainConstructor_proxy(uint8_t* f) {
  // Zeroes the whole record, so a new script record starts with land, air and sea all false.
  uint8_t* record = frameObject(f, 0, sizeof(STerrainTypeInfo));
  if (record) std::memset(record, 0, sizeof(STerrainTypeInfo));
}

void terrainDestructor_proxy(uint8_t*) {}

}  // namespace

void CNavMesh::initClass() {
  VM::exportClass("CNavMesh", nullptr, 0);
  VM::exportNativeFunction("CNavMesh", "void enablePart(String partName, bool enable)", enablePartByName_proxy);
  VM::exportNativeFunction("CNavMesh", "bool isPartEnabled(String partName)", getPartEnabledByName_proxy);
  VM::exportNativeFunction("CNavMesh", "void setPartTerrainType(String partName, @STerrainTypeInfo info)",
                           setPartTerrainTypeByName_proxy);
  // A reference from before the machine was restarted names nothing now.
  if (VM::objectFromReference(gNavMeshReference) != gNavMesh) gNavMeshReference = VM::registerObject(gNavMesh, 0);
  // The window spans the 4-byte reference word itself, so scripts see whatever value it holds when
  // they read it.
  VM::exportGlobalVariable("@CNavMesh gNavMesh", VM::mapNativeWindow(&gNavMeshReference, 4));
}

void STerrainTypeInfo::initClass() {
  // The exported size is the native struct's size, which is the space each script-side record
  // gets. The member offsets 0, 4 and 8 below must stay in step with the copies in
  // setPartTerrainTypeByName_proxy.
  VM::exportClass("STerrainTypeInfo", nullptr, sizeof(STerrainTypeInfo));
  VM::exportMemberVariable("STerrainTypeInfo", "bool land", 0);
  VM::exportMemberVariable("STerrainTypeInfo", "bool air", 4);
  VM::exportMemberVariable("STerrainTypeInfo", "bool sea", 8);
  VM::exportNativeFunction("STerrainTypeInfo", "void constructor()", terrainConstructor_proxy);
  VM::exportNativeFunction("STerrainTypeInfo", "void destructor()", terrainDestructor_proxy);
}
