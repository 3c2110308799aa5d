// The tagged-text alignment enums as scripts see them.

#include <gtest/gtest.h>

#include "framework/script_vm.h"
#include "render/tagged_text.h"

namespace {

TEST(TaggedTextGlobals, ExportsTheAlignmentEnums) {
  // initClass registers its exports into the VM, so init comes first. Each export key is the enum
  // type name, one space, then the enumerator name.
  VelmorVirtualMachine::init();
  TaggedTextGlobals::initClass();
  EXPECT_EQ(VelmorVirtualMachine::findExport("ETextAlignX eTextAlignX_Right")->value, 2);
  EXPECT_EQ(VelmorVirtualMachine::findExport("ETextAlignX eTextAlignX_Center")->value, 1);
  EXPECT_EQ(VelmorVirtualMachine::findExport("ETextAlignY eTextAlignY_Bottom")->value, 2);
  EXPECT_EQ(VelmorVirtualMachine::findExport("ETextAlignY eTextAlignY_Top")->value, 0);
  VelmorVirtualMachine::kill();
}

}  // namespace
