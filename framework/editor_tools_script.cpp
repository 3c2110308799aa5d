// The script exports of the editor tools (render/editor_tools_queue.h): the
// global object, its queued debug drawing and the debug menu's switches.

#include <cstdint>

#include "core/tweak_table.h"
#include "framework/script_frame.h"
#include "framework/script_vm.h"
#include "render/debug_draw_tools.h"
#include "render/editor_tools_queue.h"

namespace {

using VM = VelmorVirtualMachine;

// The editor tools object a native was called on, or null.
CEditorTools* objectOf(uint8_t* frame) {
  // Maps the object word at frame offset 0 to host memory spanning sizeof(CEditorTools) bytes. The
  // only window initClass exports for this class points at gEd.
  return reinterpret_cast<CEditorTools*>(frameObject(frame, 0, uint32_t(sizeof(CEditorTools))));
}

// Frames: the object, then the arguments in declaration order (a vector takes 12 bytes).
void queueSphere_proxy(uint8_t* f) {
  // Frame offsets for queueSphere: object 0, point 4 to 15, radius 16, name 20, then
  // howManyFrames, a, b, r and g at 24, 28, 32, 36 and 40, forwarded in that order. With a null
  // object the exception is raised and nothing is queued.
  CEditorTools* tools = objectOf(f);
  if (!tools) return VM::nativeFunctionException("CEditorTools::velmor_queueSphere - called on NULL object", -10);
  tools->velmor_queueSphere(frameVector(f, 4), frameFloat(f, 16), frameString(f, 20), frameInt(f, 24),
                            frameInt(f, 28), frameInt(f, 32), frameInt(f, 36), frameInt(f, 40));
}
// For queueLine, point1 sits at 4, point2 at 16 and name at 28 (16 + 12). The five ints follow
// from 32 to 48.
void queueLine_proxy(uint8_t* f) {
  CEditorTools* tools = objectOf(f);
  if (!tools) return VM::nativeFunctionException("CEditorTools::velmor_queueLine - called on NULL object", -10);
  tools->velmor_queueLine(frameVector(f, 4), frameVector(f, 16), frameString(f, 28), frameInt(f, 32), frameInt(f, 36),
                          frameInt(f, 40), frameInt(f, 44), frameInt(f, 48));
}
// queueText3D begins with a string, so its vector sits at 8 and its name at 20. The five ints then
// run from 24 to 40, as in queueSphere.
void queueText3D_proxy(uint8_t* f) {
  CEditorTools* tools = objectOf(f);
  if (!tools) return VM::nativeFunctionException("CEditorTools::velmor_queueText3D - called on NULL object", -10);
  tools->velmor_queueText3D(frameString(f, 4), frameVector(f, 8), frameString(f, 20), frameInt(f, 24),
                            frameInt(f, 28), frameInt(f, 32), frameInt(f, 36), frameInt(f, 40));
}

}  // namespace

void CEditorTools::initClass() {
  VM::exportClass("CEditorTools", nullptr, 0);
  // These three debug-menu switches in the "Debug" category are bound to the render globals, so
  // toggling one in the menu changes that global.
  gGVars.insertBool("Debug", "Render Queued Render Calls", &gRenderQueuedRenderCalls);
  gGVars.insertBool("Debug", "Red Text: Render", &gRedTextRender);
  gGVars.insertBool("Debug", "Red Text: Clear", &gRedTextClear);
  // Scripts see one global object, a window of sizeof(CEditorTools) bytes over gEd. Its address is
  // the object word that objectOf maps back.
  VM::exportGlobalVariable("CEditorTools editorTools", VM::mapNativeWindow(gEd, int(sizeof(CEditorTools))));
  // A script that omits the trailing arguments gets 60 frames and 255 for each colour channel. The
  // declared order a, b, r, g is the order the proxies forward.
  VM::exportNativeFunction("CEditorTools",
                           "void queueSphere(Vector point, float radius, String name, int howManyFrames = 60, int a = "
                           "255, int b = 255, int r = 255, int g = 255)",
                           queueSphere_proxy);
  VM::exportNativeFunction("CEditorTools",
                           "void queueLine(Vector point1, Vector point2, String name, int howManyFrames = 60, int a = "
                           "255, int b = 255, int r = 255, int g = 255)",
                           queueLine_proxy);
  VM::exportNativeFunction("CEditorTools",
                           "void queueText3D(String text, Vector worldPosition, String name, int howManyFrames = 60, "
                           "int a = 255, int b = 255, int r = 255, int g = 255)",
                           queueText3D_proxy);
}
