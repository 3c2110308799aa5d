// The script exports of tagged text (render/tagged_text.h): the alignment enums.

#include "framework/script_vm.h"
#include "render/tagged_text.h"

// Registers the ETextAlignX and ETextAlignY enums with the script machine, three values each,
// taken from the C++ constants so that script numbers match the engine's numbers.
void TaggedTextGlobals::initClass() {
  VelmorVirtualMachine::exportEnum("ETextAlignX");
  VelmorVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Left", eTextAlignX_Left);
  VelmorVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Center", eTextAlignX_Center);
  VelmorVirtualMachine::exportEnumValue("ETextAlignX", "eTextAlignX_Right", eTextAlignX_Right);
  // Values are attached by enum name, so each exportEnum call comes before the values it owns.
  VelmorVirtualMachine::exportEnum("ETextAlignY");
  VelmorVirtualMachine::exportEnumValue("ETextAlignY", "eTextAlignY_Top", eTextAlignY_Top);
  VelmorVirtualMachine::exportEnumValue("ETextAlignY", "eTextAlignY_Center", eTextAlignY_Center);
  VelmorVirtualMachine::exportEnumValue("ETextAlignY", "eTextAlignY_Bottom", eTextAlignY_Bottom);
}
