#pragma once
// Tagged text: short UI text with markup for line breaks, colours and
// controller icons, wrapped to a width, laid out in a box and drawn through a
// bitmap font and HUD polygons cut from the controller icon texture.

#include <cstdint>

#include "core/ql_string.h"
#include "core/qlarray.h"
#include "render/texture.h"

class CBitFont;

enum ETextAlignX : int32_t { eTextAlignX_Left = 0, eTextAlignX_Center = 1, eTextAlignX_Right = 2 };
enum ETextAlignY : int32_t { eTextAlignY_Top = 0, eTextAlignY_Center = 1, eTextAlignY_Bottom = 2 };

inline constexpr const char* kWiiControllerIconFilename = "ui\\wii_controller.tga";
extern textureStruct gControllerIconTexture;

struct STagLayoutInfo {
  const char* name;
  int32_t number;
  int32_t width, height;
  float leftU, rightU, topV, bottomV;
  uint8_t up, down, left, right;
  const char* labelKey;
};

extern const STagLayoutInfo kTagButtonLayoutInfo[13];
extern const STagLayoutInfo kTagAxisLayoutInfo[4];
extern const STagLayoutInfo kTagBigArrowLayoutInfo[4];
extern const STagLayoutInfo kTagArrowUpLayoutInfo, kTagArrowDownLayoutInfo, kTagArrowLeftLayoutInfo,
    kTagArrowRightLayoutInfo;

class CTaggedTextElement {
 public:
  enum : int32_t { eKindText = 0, eKindIcon = 1 };
  void render() const;

  int32_t x = 0, y = 0;
  int32_t width = 0, height = 0;
  int32_t line = 0;
  int32_t kind = eKindText;
  uint32_t colour = 0xFFFFFFFF;
  float opacity = 1.0f;
  CBitFont* font = nullptr;
  uint32_t shadowColour = 0xFF000000;
  char text[128] = {};
  textureStruct texture;  // icons: a copy of the controller icon handle
  float leftU = 0, topV = 0, rightU = 0, bottomV = 0;
  uint8_t arrowUp = 0, arrowDown = 0, arrowLeft = 0, arrowRight = 0;
};

class CTaggedTextParser {
 public:
  CTaggedTextParser();
  void setFont(CBitFont* f) { font = f; }
  void setOpacity(float o) { opacity = o; }
  void setShadowColor(uint32_t c) { shadowColour = c; }
  void setColor(uint32_t c) { currentColour = restoreColour = c; }

  bool parse(const char* text, int maxWidth, String& error);
  void position(int x, int y, int width, ETextAlignX alignX, ETextAlignY alignY);
  void render() const;
  static void cache();

  // The element a tag or a physical input makes (appended to the list).
  void addButtonIcon(int button, int line);
  void addAxisIcon(int axis, int line);

  Array<CTaggedTextElement> elements;
  CBitFont* font;
  float opacity = 1.0f;
  uint32_t restoreColour = 0xFFFFFFFF;
  uint32_t currentColour = 0xFFFFFFFF;
  uint32_t shadowColour = 0xFF000000;
  int32_t outline = 0;

 private:
  CTaggedTextElement& newText(int line);
  void addLabel(const char* label, int line);
  void addIcon(const STagLayoutInfo& row, int line, bool arrows);
  int textHeight() const;
  int labelHeight() const;
};

struct TaggedTextGlobals {
  static void initClass();
};
