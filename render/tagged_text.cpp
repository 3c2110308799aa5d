/*
 * Turns tagged UI text into a flat list of elements, each a text run or an icon marked with its
 * line number, then places and draws them. parse walks the text once. It wraps words and icons to
 * maxWidth and turns tags into line breaks, colour changes or controller icons, chosen through the
 * game's logical-control mappings. position groups consecutive elements with the same line into
 * rows and aligns them in a box. render draws each element, with the parser's outline set on the
 * shared font for the duration. Each element takes the parser's colour, opacity, font and shadow
 * at the moment it is made.
 */
#include "render/tagged_text.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/fatal.h"
#include "core/message_table.h"
#include "framework/game_base.h"
#include "render/chudpoly.h"
#include "render/font.h"
#include "render/mini3d.h"

// Built during static initialisation with the controller icon file name; cache() loads it, and
// each icon element copies this handle.
textureStruct gControllerIconTexture = [] {
  textureStruct t;
  t.setName(kWiiControllerIconFilename);
  return t;
}();

// Rows are found by their number field, not by index. The row numbered -1 is turned down by
// addButtonIcon even when asked for.
const STagLayoutInfo kTagButtonLayoutInfo[13] = {
    {"???", -1, 64, 64, 0, 0, 0, 0, 0, 0, 0, 0, ""},
    {"ButtonA", 0, 64, 64, 0, 0.14453125f, 0.453125f, 0.734375f, 0, 0, 0, 0, ""},
    {"ButtonB", 1, 64, 64, 0.1484375f, 0.28515625f, 0.453125f, 0.7734375f, 0, 0, 0, 0, ""},
    {"Button1", 2, 64, 64, 0.35546875f, 0.46875f, 0.296875f, 0.515625f, 0, 0, 0, 0, ""},
    {"Button2", 3, 64, 64, 0.46484375f, 0.578125f, 0.296875f, 0.515625f, 0, 0, 0, 0, ""},
    {"ButtonPlus", 4, 64, 64, 0.28125f, 0.35546875f, 0.296875f, 0.4453125f, 0, 0, 0, 0, ""},
    {"ButtonMinus", 5, 64, 64, 0.203125f, 0.27734375f, 0.296875f, 0.4453125f, 0, 0, 0, 0, ""},
    {"ButtonZ", 7, 64, 64, 0.28515625f, 0.43359375f, 0.5234375f, 0.796875f, 0, 0, 0, 0, ""},
    {"ButtonC", 8, 64, 64, 0.5703125f, 0.7265625f, 0.296875f, 0.515625f, 0, 0, 0, 0, ""},
    {"ButtonDPadLeft", 9, 64, 64, 0, 1, 0, 0.25f, 0, 0, 1, 0, ""},
    {"ButtonDPadRight", 10, 64, 64, 0, 1, 0.25f, 0.5f, 0, 0, 0, 1, ""},
    {"ButtonDPadUp", 11, 64, 64, 0, 1, 0.5f, 0.75f, 1, 0, 0, 0, ""},
    {"ButtonDPadDown", 12, 64, 64, 0, 1, 0.75f, 1, 0, 1, 0, 0, ""},
};
// Found by the axis number returned from the game's axis mapping; every row here has all four
// arrow bytes zero.
const STagLayoutInfo kTagAxisLayoutInfo[4] = {
    {"AxisXLeft", 11, 64, 64, 0.5f, 0.75f, 0.25f, 0.5f, 0, 0, 0, 0, ""},
    {"AxisYLeft", 12, 64, 64, 0.5f, 0.75f, 0.25f, 0.5f, 0, 0, 0, 0, ""},
    {"AxisXRight", 8, 64, 64, 0.75f, 1, 0.25f, 0.5f, 0, 0, 0, 0, ""},
    {"AxisYRight", 9, 64, 64, 0.75f, 1, 0.25f, 0.5f, 0, 0, 0, 0, ""},
};
// Matched by name against the tag text in parse; addIcon draws these rows without arrows.
const STagLayoutInfo kTagBigArrowLayoutInfo[4] = {
    {"BigArrowUp", 0, 48, 48, 0.25f, 0.43359375f, 0.75f, 1, 0, 0, 0, 0, ""},
    {"BigArrowDown", 0, 48, 48, 0.4375f, 0.62109375f, 0.75f, 1, 0, 0, 0, 0, ""},
    {"BigArrowLeft", 0, 48, 48, 0.625f, 0.80859375f, 0.75f, 1, 0, 0, 0, 0, ""},
    {"BigArrowRight", 0, 48, 48, 0.25f, 0.8125f, 0.75f, 1, 0, 0, 0, 0, ""},
};
// Arrow overlay rows. CTaggedTextElement::render uses their UVs, and the up arrow's 48 x 48 size
// serves all four.
const STagLayoutInfo kTagArrowUpLayoutInfo = {"ArrowUp", 0, 48, 48, 0.25f, 0.43359375f, 0.75f, 1, 0, 0, 0, 0, ""};
const STagLayoutInfo kTagArrowDownLayoutInfo = {"ArrowDown", 0, 48, 48, 0.4375f, 0.62109375f, 0.75f, 1, 0, 0, 0, 0, ""};
const STagLayoutInfo kTagArrowLeftLayoutInfo = {"ArrowLeft", 0, 48, 48, 0.625f, 0.80859375f, 0.75f, 1, 0, 0, 0, 0, ""};
const STagLayoutInfo kTagArrowRightLayoutInfo = {"ArrowRight", 0, 48, 48, 0.25f, 0.8125f, 0.75f, 1, 0, 0, 0, 0, ""};

namespace {

// Space and the characters from tab to carriage return, the same set as isspace in the C locale,
// tested without the locale.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// With no font every text measures zero wide, so a text run can never overflow a non-negative
// width.
float widthOf(const CBitFont* font, const char* text) { return font ? font->getTextWidth(text) : 0.0f; }

// Linear search by number; null when no row carries it.
const STagLayoutInfo* findRow(const STagLayoutInfo* rows, int n, int number) {
  for (int i = 0; i < n; ++i)
    if (rows[i].number == number) return &rows[i];
  return nullptr;
}

uint32_t scaleAlpha(uint32_t colour, float opacity) {
  float a = float(colour >> 24) * opacity;
  int ai = a <= 0 ? 0 : a >= 255 ? 255 : int(a);
  return (colour & 0x00FFFFFFu) | (uint32_t(ai) << 24);
}

}  // namespace

// Starts with the title font; setFont replaces it.
CTaggedTextParser::CTaggedTextParser() : font(gTitleFont) {}

// A text run's height: the tallest glyph times the font scale, truncated; 0 with no font.
int CTaggedTextParser::textHeight() const { return font ? int(float(font->tallestChar) * font->scale) : 0; }
// Labels, and the blank line of doubleNewLine, add the font's line gap on top of the text height.
int CTaggedTextParser::labelHeight() const {
  return font ? int(float(font->lineGap) + float(font->tallestChar) * font->scale) : 0;
}

// Appends a reset element that carries the parser's current colour, opacity, font and shadow.
CTaggedTextElement& CTaggedTextParser::newText(int line) {
  CTaggedTextElement& e = elements.add();
  e = CTaggedTextElement();
  e.line = line;
  e.colour = currentColour;
  e.opacity = opacity;
  e.font = font;
  e.shadowColour = shadowColour;
  return e;
}

void CTaggedTextParser::addLabel(const char* label, int line) {
  CTaggedTextElement& e = newText(line);
  // snprintf cuts the label to the element's 128-byte buffer; a null label becomes empty.
  std::snprintf(e.text, sizeof e.text, "%s", label ? label : "");
  e.width = int(widthOf(font, e.text));
  e.height = labelHeight();
}

void CTaggedTextParser::addIcon(const STagLayoutInfo& row, int line, bool arrows) {
  // A row with a label key becomes a text label from the message table instead of an icon.
  if (row.labelKey && row.labelKey[0]) return addLabel(messageLookup(row.labelKey), line);
  CTaggedTextElement& e = newText(line);
  e.kind = CTaggedTextElement::eKindIcon;
  e.font = nullptr;
  e.texture = gControllerIconTexture;
  e.leftU = row.leftU;
  e.rightU = row.rightU;
  e.topV = row.topV;
  e.bottomV = row.bottomV;
  if (arrows) {
    e.arrowUp = row.up;
    e.arrowDown = row.down;
    e.arrowLeft = row.left;
    e.arrowRight = row.right;
  }
  // Icons are scaled to 30 pixels tall times the font scale, whatever their source size. A 64 x 64
  // row at scale 1 gives f = 30/64, so the element is 30 x 30. With no font both sizes are 0.
  float f = 30.0f / float(row.height) * (font ? font->scale : 0.0f);
  e.width = int(f * float(row.width));
  e.height = int(f * float(row.height));
}

void CTaggedTextParser::addButtonIcon(int button, int line) {
  const STagLayoutInfo* row = findRow(kTagButtonLayoutInfo, 13, button);
  if (row && row->number >= 0) return addIcon(*row, line, true);
  addLabel("???", line);
}

void CTaggedTextParser::addAxisIcon(int axis, int line) {
  const STagLayoutInfo* row = findRow(kTagAxisLayoutInfo, 4, axis);
  if (row) return addIcon(*row, line, true);
  addLabel("???", line);
}

// Appends to elements without clearing them. It returns false with error set on an unclosed, empty
// or unknown tag, or on a word that cannot fit an empty line; elements added before the failure
// stay. Lines count from 0, and each line's leading whitespace is skipped.
bool CTaggedTextParser::parse(const char* text, int maxWidth, String& error) {
  restoreColour = currentColour;
  if (!text) return true;
  // In French a space before ! or ? is no break point, so the mark never starts a line on its own.
  const bool french = getCurrentLanguage() == eLanguageFrench;
  const char* p = text;
  int line = 0;
  for (;;) {
    // A new line.
    int lineWidth = 0;
    while (isSpace(*p)) ++p;
    // The first element of this line; it tells whether an overflowing item is the only thing on
    // the line.
    const int lineStart = elements.n();
    bool lineEnded = false;
    while (!lineEnded) {
      if (!*p) {
        currentColour = restoreColour;
        return true;
      }
      if (*p == '<') {
        const char* close = p + 1;
        while (*close && *close != '>') ++close;
        // An unclosed '<' or an empty '<>' is a syntax error.
        if (!*close || close == p + 1) {
          // Padded to 20, never cut; only a text too long for a formatted
          // String at all is cut, so that the error cannot become a fatal stop.
          const int kMaxQuoted = String::kMaxFormattedLength - 64;
          error.printf("Syntax error starting at '%20.*s'", kMaxQuoted, p);
          currentColour = restoreColour;
          return false;
        }
        // Tag text of 62 characters or more between the brackets is fatal, so the copy below
        // always fits name[64].
        if (close - p + 1 >= 64) GTFO("Buffer overrun");
        char name[64];
        const char* b = p + 1;
        const char* e = close;
        while (b < e && isSpace(*b)) ++b;
        while (e > b && isSpace(e[-1])) --e;
        std::memcpy(name, b, size_t(e - b));
        name[e - b] = 0;
        const char* after = close + 1;
        unsigned colour = 0;
        // A line break adds no element. position sums only lines that hold elements, so two plain
        // breaks in a row add no height.
        if (!strcasecmp(name, "newline") || !strcasecmp(name, "nl")) {
          ++line;
          p = after;
          lineEnded = true;
          continue;
        }
        if (!strcasecmp(name, "doubleNewLine")) {
          // The empty element on the skipped line gives that line a label's height in position.
          CTaggedTextElement& el = newText(line + 1);
          el.height = labelHeight();
          line += 2;
          p = after;
          lineEnded = true;
          continue;
        }
        // The value is read as hex, its top byte alpha. 'color=restore' fails this sscanf, because
        // 'r' is not a hex digit, and falls to the next test.
        if (!strncasecmp(name, "color=", 6) && std::sscanf(name + 6, "%x", &colour) == 1) {
          currentColour = colour;
          p = after;
          continue;
        }
        if (!strcasecmp(name, "color=restore")) {
          currentColour = restoreColour;
          p = after;
          continue;
        }
        // Order matters. startButtonName is fixed to button 4 (the ButtonPlus row). The axis
        // mappings are tried before the button mappings, so a name mapped to both shows as an
        // axis. With no game object only the fixed names and the arrows are known.
        int axis = -1, button = -1;
        if (!strcasecmp(name, "startButtonName")) {
          addButtonIcon(4, line);
        } else if (gGameBase && (axis = gGameBase->getAxisMappingForLogicalControl(name, 0)) >= 0) {
          addAxisIcon(axis, line);
        } else if (gGameBase && (button = gGameBase->getButtonMappingForLogicalControl(name, 0)) >= 0) {
          addButtonIcon(button, line);
        } else if (!strcasecmp(name, "selectButtonName")) {
          // selectButtonName becomes the BACK message as text, not an icon.
          addLabel(messageLookup("BACK"), line);
        } else {
          const STagLayoutInfo* arrow = nullptr;
          for (const STagLayoutInfo& row : kTagBigArrowLayoutInfo)
            if (!strcasecmp(name, row.name)) arrow = &row;
          if (!arrow) {
            error.printf("Unknown tag '%s'", name);
            currentColour = restoreColour;
            return false;
          }
          addIcon(*arrow, line, false);
        }
        // The new element is the line's first when it is the only one added since lineStart.
        const bool first = elements.n() - 1 == lineStart;
        lineWidth += elements[elements.n() - 1].width;
        // Icons keep a 10-pixel margin against maxWidth, which text runs do not.
        if (lineWidth + 10 > maxWidth) {
          if (!first) {
            // Only the icon moves: the text before it already fits this line,
            // and going back further would place that text twice.
            elements.n(elements.n() - 1);
          } else {
            // An icon alone on its line is kept even when too wide, and its tag is consumed. An
            // icon after other elements is removed, and its tag is parsed again on the next line.
            p = after;
          }
          ++line;
          lineEnded = true;
        } else {
          p = after;
        }
        continue;
      }
      // A text run, up to the next tag or the end.
      const char* runStart = p;
      // A run holds at most 127 bytes; reaching that breaks it at its last break point, as a width
      // overflow does.
      char run[128];
      int len = 0;
      run[0] = 0;
      int breakLen = 0;
      const char* runBreak = runStart;
      bool overflow = false;
      while (*p && *p != '<') {
        // Multi-byte characters are copied whole; one cut short by the terminator shrinks to the
        // bytes present.
        int nb = CBitFont::getCharBytes(p);
        if (nb < 1) nb = 1;
        for (int i = 1; i < nb; ++i)
          if (!p[i]) nb = i;
        // breakLen keeps the run's length before the space and runBreak the text after it; a later
        // overflow cuts back to there.
        if (isSpace(*p) && !(french && (p[1] == '!' || p[1] == '?'))) {
          breakLen = len;
          runBreak = p + 1;
        }
        if (len + nb > 127) {
          overflow = true;
        } else {
          std::memcpy(run + len, p, size_t(nb));
          run[len + nb] = 0;
          float w = widthOf(font, run);
          // Each test measures the whole run with the new character added. If that passes maxWidth
          // the character is dropped and the run breaks.
          if (float(lineWidth) + w > float(maxWidth)) {
            run[len] = 0;
            overflow = true;
          } else {
            len += nb;
            // A hyphen next makes a break after it, if one more pixel still fits. In "well-known",
            // after "well" breakLen is 5, which counts the hyphen not yet copied.
            if (p[nb] == '-' && float(lineWidth) + w + 1.0f <= float(maxWidth)) {
              breakLen = len + 1;
              runBreak = p + nb + 1;
            }
          }
        }
        if (overflow) {
          // A break after a hyphen that did not fit itself falls before it:
          // the run holds only what was copied.
          if (breakLen > len) {
            breakLen = len;
            runBreak = p;
          }
          // With no break point yet, breakLen is 0 and runBreak the run's start, so the run is
          // emptied and handled below.
          len = breakLen;
          run[len] = 0;
          p = runBreak;
          break;
        }
        p += nb;
      }
      if (overflow)
        while (len > 0 && isSpace(run[len - 1])) run[--len] = 0;
      if (len > 0) {
        CTaggedTextElement& el = newText(line);
        std::memcpy(el.text, run, size_t(len) + 1);
        el.width = int(widthOf(font, el.text));
        el.height = textHeight();
        lineWidth += el.width;
      } else if (overflow) {
        // Nothing else is on this line, so the word could never fit, and parse fails instead of
        // looping.
        if (elements.n() == lineStart) {
          error.printf("Width of %d could not fit text '%s'", maxWidth, text);
          currentColour = restoreColour;
          return false;
        }
        p = runStart;  // the word moves to the next line
      }
      if (overflow) {
        ++line;
        lineEnded = true;
      }
    }
  }
}

// x is the left edge, centre or right edge as alignX says; y is the top, middle or bottom as
// alignY says. Rows are runs of consecutive elements sharing a line, so elements must stay in the
// line order parse makes.
void CTaggedTextParser::position(int x, int y, int width, ETextAlignX alignX, ETextAlignY alignY) {
  int left = x, right = x + width;
  if (alignX == eTextAlignX_Center) {
    // Centred boxes lose a pixel on odd widths: x = 100 with width 51 gives 75..125.
    left = x - width / 2;
    right = x + width / 2;
  } else if (alignX == eTextAlignX_Right) {
    left = x - width;
    right = x;
  }
  // First pass: place each run horizontally and within its line; sum heights.
  int total = 0;
  for (int i = 0; i < elements.n();) {
    int j = i, runWidth = 0, runHeight = 0;
    for (; j < elements.n() && elements[j].line == elements[i].line; ++j) {
      runWidth += elements[j].width;
      if (elements[j].height > runHeight) runHeight = elements[j].height;
    }
    // A row is placed in the box by its own summed width, independent of the other rows.
    int cx = alignX == eTextAlignX_Center  ? (left + right - runWidth) / 2
             : alignX == eTextAlignX_Right ? right - runWidth
                                           : left;
    for (int k = i; k < j; ++k) {
      CTaggedTextElement& e = elements[k];
      e.x = cx;
      cx += e.width;
      // Text sits on the row's bottom edge; an icon's y is the row's middle.
      e.y = total + (e.kind == CTaggedTextElement::eKindIcon ? runHeight / 2 : runHeight - e.height);
    }
    total += runHeight;
    i = j;
  }
  // The block's summed height moves y up by half or by all of it.
  if (alignY == eTextAlignY_Center) y -= total / 2;
  else if (alignY == eTextAlignY_Bottom) y -= total;
  for (int i = 0; i < elements.n(); ++i) elements[i].y += y;
}

void CTaggedTextParser::render() const {
  // Nothing is drawn without a font, icons included. The font's outline is swapped in for the draw
  // and restored afterwards.
  if (!font) return;
  int32_t saved = font->outline;
  font->outline = outline;
  for (int i = 0; i < elements.n(); ++i) elements[i].render();
  font->outline = saved;
}

// Fatal only when the texture neither loads nor yields a placeholder.
void CTaggedTextParser::cache() { CMini3D::cacheTextureUngracefully(&gControllerIconTexture); }

void CTaggedTextElement::render() const {
  uint32_t c = scaleAlpha(colour, opacity);
  if (kind == eKindText) {
    if (!font || !text[0]) return;
    // A shadow colour of 0 means no shadow; any other has its alpha scaled like the text's.
    uint32_t shadow = shadowColour ? scaleAlpha(shadowColour, opacity) : 0;
    font->drawText(text, float(x), float(y), c, shadow);
    return;
  }
  // Draws one alpha-blended HUD polygon with a row's UVs in the element's scaled colour and icon
  // texture.
  auto polygon = [&](float px, float py, float w, float h, const STagLayoutInfo& r, int ax, int ay) {
    CHUDPoly poly;
    poly.x = px;
    poly.y = py;
    poly.width = w;
    poly.height = h;
    poly.leftU = r.leftU;
    poly.rightU = r.rightU;
    poly.topV = r.topV;
    poly.bottomV = r.bottomV;
    poly.colour = c;
    poly.alignX = ax;
    poly.alignY = ay;
    poly.texture = const_cast<textureStruct*>(&texture);
    poly.draw(ePolyBlend_Alpha, 3);
  };
  // The element's own UVs are wrapped in a row, so the same helper draws the icon.
  STagLayoutInfo self = {"", 0, width, height, leftU, rightU, topV, bottomV, 0, 0, 0, 0, ""};
  polygon(float(x), float(y), float(width), float(height), self, 1, 3);
  const float aw = float(kTagArrowUpLayoutInfo.width), ah = float(kTagArrowUpLayoutInfo.height);
  // Up and down arrows sit at the icon's horizontal middle, half its height above and below y;
  // left and right sit at x and x + width.
  if (arrowUp) polygon(float(x + width / 2), float(y - height / 2), aw, ah, kTagArrowUpLayoutInfo, 3, 1);
  if (arrowDown) polygon(float(x + width / 2), float(y + height / 2), aw, ah, kTagArrowDownLayoutInfo, 3, 2);
  if (arrowLeft) polygon(float(x), float(y), aw, ah, kTagArrowLeftLayoutInfo, 1, 3);
  if (arrowRight) polygon(float(x + width), float(y), aw, ah, kTagArrowRightLayoutInfo, 2, 3);
}
