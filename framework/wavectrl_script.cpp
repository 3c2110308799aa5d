// The script exports of the waveforms and texture-coordinate animation
// (render/wavectrl.h): their enums and the SWaveformControl record.

#include <cstddef>
#include <cstdint>

#include "framework/script_vm.h"
#include "render/wavectrl.h"

namespace {
// The exported constructor and destructor of SWaveformControl both run this, so neither does any
// work of its own.
void nothing(uint8_t*) {}
}  // namespace

// Exports the two enums with values numbered by array position, EWaveType 0 to 6 and
// E2DTransformControllerSlot 0 to 5, so the order of each name array fixes the number a script
// sees.
void WaveformControlGlobals::initClass() {
  VelmorVirtualMachine::exportEnum("EWaveType");
  const char* const waves[7] = {"eWaveType_Constant", "eWaveType_Saw",      "eWaveType_Square",  "eWaveType_Sine",
                                "eWaveType_Triangle", "eWaveType_OnOnOff", "eWaveType_OffOffOn"};
  // For example, eWaveType_Sine is at index 3 and gets the value 3.
  for (int i = 0; i < 7; ++i) VelmorVirtualMachine::exportEnumValue("EWaveType", waves[i], i);
  VelmorVirtualMachine::exportEnum("E2DTransformControllerSlot");
  const char* const slots[6] = {"e2DTransformController_Animation", "e2DTransformController_Rotation",
                                "e2DTransformController_UScale",    "e2DTransformController_VScale",
                                "e2DTransformController_UTrans",    "e2DTransformController_VTrans"};
  for (int i = 0; i < 6; ++i) VelmorVirtualMachine::exportEnumValue("E2DTransformControllerSlot", slots[i], i);
}

// Exports the record as a script class of the C++ record's size, and its five fields at their
// offsetof positions, so script reads and writes land on the same bytes. It also exports both
// enums itself, before the member that uses EWaveType.
void SWaveformControl::initClass() {
  VelmorVirtualMachine::exportClass("SWaveformControl", nullptr, int(sizeof(SWaveformControl)));
  VelmorVirtualMachine::exportEnum("EWaveType");
  VelmorVirtualMachine::exportEnum("E2DTransformControllerSlot");
  VelmorVirtualMachine::exportNativeFunction("SWaveformControl", "void constructor()", nothing);
  VelmorVirtualMachine::exportNativeFunction("SWaveformControl", "void destructor()", nothing);
  // type is declared with the EWaveType enum, so scripts compare it against the exported wave
  // names.
  VelmorVirtualMachine::exportMemberVariable("SWaveformControl", "EWaveType type", int(offsetof(SWaveformControl, type)));
  VelmorVirtualMachine::exportMemberVariable("SWaveformControl", "float bias", int(offsetof(SWaveformControl, bias)));
  VelmorVirtualMachine::exportMemberVariable("SWaveformControl", "float amplitude",
                                             int(offsetof(SWaveformControl, amplitude)));
  VelmorVirtualMachine::exportMemberVariable("SWaveformControl", "float frequency",
                                             int(offsetof(SWaveformControl, frequency)));
  VelmorVirtualMachine::exportMemberVariable("SWaveformControl", "float phaseShift",
                                             int(offsetof(SWaveformControl, phaseShift)));
}
