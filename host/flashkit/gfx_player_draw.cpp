// Drawing played movies: the stage (854 x 448) fitted to the view's viewport
// by its scale mode, every visible item an alpha-blended quad through GX
// (rectangles coloured, images and text textured), and the text dump of the
// same items. Also the Targa reader behind addImage.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "host/flashkit/gfx_player.h"
#include "host/gx/gx.h"
#include "host/gx/mtx.h"

namespace {

struct StageFit {
  float left, top, sx, sy;
};

// Picks the stage's scale and origin in viewport pixels. Example: a 1708 x 448 viewport gives sx 2
// and sy 1; the default mode takes 1 for both with left (1708 - 854) / 2 = 427, while SM_NoBorder
// takes 2 for both with top (448 - 896) / 2 = -224, cropping the stage.
StageFit fitOf(const GFxMovieView* view) {
  GViewport vp;
  view->GetViewport(&vp);
  float w = float(vp.Width), h = float(vp.Height);
  // A viewport with no size counts as the stage's own size, so the scales stay 1 and
  // gfxViewToStage never divides by zero.
  if (w <= 0 || h <= 0) w = kGfxStageWidth, h = kGfxStageHeight;
  float sx = w / kGfxStageWidth, sy = h / kGfxStageHeight;
  switch (view->GetViewScaleMode()) {
    case GFxMovieView::SM_ExactFit: break;
    case GFxMovieView::SM_NoScale: sx = sy = 1; break;
    case GFxMovieView::SM_NoBorder: sx = sy = std::max(sx, sy); break;
    // SM_ShowAll and any other mode: the smaller scale, so the whole stage fits with bars on the
    // longer side.
    default: sx = sy = std::min(sx, sy); break;
  }
  // What is left over is shared out by the alignment (centre here).
  return StageFit{float(vp.Left) + (w - kGfxStageWidth * sx) / 2, float(vp.Top) + (h - kGfxStageHeight * sy) / 2,
                  sx, sy};
}

using Piece = GFxTextPiece;

// Built-in cells are size / 2 wide and size tall; an atlas is scaled by k = size / pixelSize.
// Example: size 32 on a 16-pixel atlas gives k 2, and built-in cells are 16 x 32. Every piece is
// handed to `visit` only after all lines are known, because alignment needs each line's final
// width.
template <class Visit>
void layoutText(const GFxPlayerItem& item, Visit&& visit) {
  const GFxAtlasFont* atlas = item.atlas;
  const float k = atlas ? item.size / float(atlas->pixelSize) : 0;
  const float cell = item.size / 2, line = atlas ? float(atlas->lineHeight) * k : item.size;
  // Only a fixed-size field with a positive width wraps; autosized text grows instead.
  const bool wrap = item.wrap && item.autoSize == 0 && item.width > 0;
  // Lines first (pieces with x from the line's start), then each line placed.
  struct Pending {
    Piece piece;
    int line;
  };
  GKitVector<Pending> pieces;
  GKitVector<float> widths(1, 0.0f);
  const char* t = item.text;
  float x = 0;
  int lineNo = 0;
  uint32_t prev = 0;   // for kerning; 0 at a line's start and after an icon
  // A wrapped line ends at its last space: the pen before that space, the
  // pen after it and the first piece after it. Only a word wider than the
  // field is cut where it meets the edge.
  float spaceX = 0, breakX = -1;
  size_t breakPiece = 0;
  while (*t) {
    // A newline closes the line at the pen and drops both the kerning pair and the break point.
    if (*t == '\n') {
      widths.back() = x;
      widths.push_back(0);
      ++lineNo, x = 0, ++t, prev = 0;
      breakX = -1;
      continue;
    }
    const GFxPlayerItem::Icon* icon = nullptr;
    // When several markers match here, the last one in `icons` wins; empty markers are skipped.
    for (const GFxPlayerItem::Icon& i : item.icons)
      if (i.marker[0] && std::strncmp(t, i.marker, std::strlen(i.marker)) == 0) icon = &i;
    const char* next = t;
    // Icons carry code 0; atlas text decodes UTF-8 and moves `next`; the built-in font takes one
    // byte per cell, so a multi-byte character becomes several cells.
    const uint32_t code = icon ? 0 : atlas ? gfxNextCodePoint(next) : uint32_t(static_cast<unsigned char>(*t));
    float w = icon ? icon->width : atlas ? gfxAtlasStep(*atlas, prev, code, item.size) : cell;
    if (wrap && x > 0 && x + w > item.width + 0.01f && breakX > 0) {
      widths.back() = spaceX;
      widths.push_back(0);
      ++lineNo;
      for (size_t i = breakPiece; i < pieces.size(); ++i) {
        pieces[i].piece.x -= breakX;
        pieces[i].line = lineNo;
      }
      x -= breakX;
      breakX = -1;
    } else if (wrap && x > 0 && x + w > item.width + 0.01f) {
      widths.back() = x;
      widths.push_back(0);
      ++lineNo, x = 0, prev = 0;
      if (atlas && !icon) w = gfxAtlasStep(*atlas, 0, code, item.size);
    }
    const bool space = !icon && code == ' ';
    if (icon) {
      // An icon is centred vertically in the line, and code 0 drops kerning across it.
      pieces.push_back(Pending{Piece{x, (line - icon->height) / 2, icon->width, icon->height, 0, icon, nullptr}, lineNo});
      t += std::strlen(icon->marker);
    } else if (atlas) {
      const GFxAtlasFont::Glyph* g = atlas->glyph(code);
      // The kerning moves the pen before the glyph.
      const float pen = x + (prev ? float(atlas->kern(prev, code)) * k : 0);
      // Empty or missing glyphs, such as a space, add no piece but still advance the pen.
      if (g && g->width > 0 && g->height > 0)
        pieces.push_back(Pending{Piece{pen + float(g->bearingX) * k, float(atlas->ascent - g->bearingY) * k,
                                       float(g->width) * k, float(g->height) * k, code, nullptr, g},
                                 lineNo});
      t = next;
    } else {
      pieces.push_back(Pending{Piece{x, 0, cell, line, code, nullptr, nullptr}, lineNo});
      ++t;
    }
    prev = icon ? 0 : code;
    // Recorded after the space is placed: breakX is the pen after it, and breakPiece is the first
    // piece that would move.
    if (space) spaceX = x, breakX = x + w, breakPiece = pieces.size();
    x += w;
  }
  widths.back() = x;
  for (const Pending& p : pieces) {
    const float lw = widths[size_t(p.line)];
    float offset = 0;
    // A nonzero autoSize picks the anchor as autoSize - 1, otherwise align applies: 1 centres and
    // 2 pushes to the right edge. Example: width 100 and line width 32 with anchor 1 give offset
    // 34.
    const uint8_t anchor = item.autoSize ? uint8_t(item.autoSize - 1) : item.align;
    if (anchor == 1) offset = (item.width - lw) / 2;
    if (anchor == 2) offset = item.width - lw;
    Piece q = p.piece;
    q.x += offset;
    q.y += float(p.line) * line;
    visit(q);
  }
}

// RGBA rows to the GPU's RGBA8 tiles (4 x 4 texels: 32 bytes of alpha-red
// pairs, then 32 of green-blue); `out` holds the padded tiles.
void tileInto(const uint8_t* rgba, int w, int h, uint8_t* out) {
  // Example: texel (5, 6) of a 10-wide image: tilesX 3, tile (6/4)*3 + 5/4 = 4 at byte 256, texel
  // index i = 2*4 + 1 = 9, so alpha-red at 18-19 and green-blue at 50-51. Padding texels are never
  // written, so `out` must come zeroed.
  const int tilesX = (w + 3) / 4;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = rgba + (size_t(y) * w + x) * 4;
      uint8_t* t = out + (size_t(y / 4) * tilesX + x / 4) * 64;
      const int i = (y % 4) * 4 + x % 4;
      t[2 * i] = p[3];
      t[2 * i + 1] = p[0];
      t[32 + 2 * i] = p[1];
      t[32 + 2 * i + 1] = p[2];
    }
}

// The font as one 128 x 96 texture: 16 x 6 cells, white with the glyph as
// alpha; static, so it outlives every frame the GPU reads.
const uint8_t* fontTexture() {
  // 128 x 96 is 32 x 24 whole tiles of 64 bytes, exactly the array's size, so no padding is
  // needed.
  alignas(32) static uint8_t tiles[128 * 96 * 4];
  static bool made = false;
  if (!made) {
    static uint8_t rgba[128 * 96 * 4];
    // Glyph g, for character g + 32, fills cell column g % 16 and row g / 16. Example: 'A' (65)
    // gives g 33, column 1, row 2, top-left pixel (8, 32).
    for (int g = 0; g < 96; ++g) {
      const uint8_t* rows = gfxFontGlyph(static_cast<unsigned char>(g + 32));
      for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 8; ++c) {
          uint8_t* p = rgba + ((size_t(g / 16) * 16 + r) * 128 + (g % 16) * 8 + c) * 4;
          p[0] = p[1] = p[2] = 255;
          p[3] = (rows[r] >> (7 - c) & 1) ? 255 : 0;
        }
    }
    tileInto(rgba, 128, 96, tiles);
    made = true;
  }
  return tiles;
}

// The orthographic projection maps buffer pixels with y down (top 0, bottom bh). The buffer size
// falls back to the viewport's right and bottom edge, then to the stage. With depth test and
// culling off and source-alpha blending, items paint over one another in the order they are drawn.
void setupState(const GViewport& vp) {
  const float bw = float(vp.BufferWidth > 0 ? vp.BufferWidth : vp.Left + vp.Width);
  const float bh = float(vp.BufferHeight > 0 ? vp.BufferHeight : vp.Top + vp.Height);
  Mtx44 projection;
  C_MTXOrtho(projection, 0.0f, bh > 0 ? bh : kGfxStageHeight, 0.0f, bw > 0 ? bw : kGfxStageWidth, 0.0f, 2.0f);
  GXSetProjection(projection, GX_ORTHOGRAPHIC);
  Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetZMode(false, GX_ALWAYS, false);
  GXSetCullMode(GX_CULL_NONE);
  GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
  GXSetColorUpdate(true);
  GXSetNumChans(1);
  // Colour and alpha come from the vertex, with no lighting.
  GXSetChanCtrl(GX_COLOR0A0, false, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetNumIndStages(0);
  GXSetNumTevStages(1);
  GXSetTevDirect(0u);
  GXSetTevSwapMode(0u, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
  // Format 7 takes direct position, RGBA8 colour and texture coordinates, in the order quad()
  // sends them.
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
}

// Colour and alpha from the vertex, times the texture when there is one.
void useTexture(const void* tiles, int w, int h) {
  if (tiles) {
    GXTexObj tex;
    GXInitTexObj(&tex, const_cast<void*>(tiles), uint16_t(w), uint16_t(h), GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, false);
    // Nearest sampling without mipmaps keeps the built-in font's pixels sharp.
    GXInitTexObjLOD(&tex, GX_NEAR, GX_NEAR, 0.0f, 0.0f, 0.0f, false, false, 1);
    GXLoadTexObj(&tex, 0u);
    GXSetNumTexGens(1);
    GXSetTexCoordGen2(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY, false, GX_PTIDENTITY);
    GXSetTevOrder(0u, GX_TEXCOORD0, 0u, GX_COLOR0A0);
    // With inputs (0, TEXC, RASC, 0) the stage yields texture times vertex colour; the untextured
    // branch passes the vertex colour through as d.
    GXSetTevColorIn(0u, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    GXSetTevAlphaIn(0u, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
  } else {
    GXSetNumTexGens(0);
    GXSetTevOrder(0u, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(0u, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(0u, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
  }
  GXSetTevColorOp(0u, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
  GXSetTevAlphaOp(0u, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, true, GX_TEVPREV);
}

void quad(float x0, float y0, float x1, float y1, uint32_t rgb, float alpha, float s0, float t0, float s1, float t1) {
  const uint8_t r = uint8_t(rgb >> 16), g = uint8_t(rgb >> 8), b = uint8_t(rgb);
  // Alpha is clamped to 0..1 and rounded: 0.5 gives 128.
  const uint8_t a = uint8_t(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255.0f));
  GXBegin(GX_QUADS, GX_VTXFMT7, 4);
  GXPosition3f32(x0, y0, -1.0f);
  GXColor4u8(r, g, b, a);
  GXTexCoord2f32(s0, t0);
  GXPosition3f32(x1, y0, -1.0f);
  GXColor4u8(r, g, b, a);
  GXTexCoord2f32(s1, t0);
  GXPosition3f32(x1, y1, -1.0f);
  GXColor4u8(r, g, b, a);
  GXTexCoord2f32(s1, t1);
  GXPosition3f32(x0, y1, -1.0f);
  GXColor4u8(r, g, b, a);
  GXTexCoord2f32(s0, t1);
  GXEnd();
}

// Kind codes follow GFxPlayerItem::kind; any unknown code prints as a clip.
const char* kindName(uint8_t kind) {
  switch (kind) {
    case 1: return "rect";
    case 2: return "image";
    case 3: return "text";
    default: return "clip";
  }
}

}  // namespace

void gfxTileRGBA(const uint8_t* rgba, int width, int height, GKitVector<uint8_t>& tiles) {
  // Zero-filled and padded to whole tiles: a 10 x 6 image takes 3 x 2 tiles, 384 bytes.
  tiles.assign(size_t((width + 3) / 4) * size_t((height + 3) / 4) * 64, 0);
  tileInto(rgba, width, height, tiles.data());
}

void gfxViewToStage(const GFxMovieView* view, float x, float y, float& sx, float& sy) {
  GViewport vp;
  view->GetViewport(&vp);
  const StageFit fit = fitOf(view);
  // Mouse positions are relative to the viewport's corner.
  sx = (x + float(vp.Left) - fit.left) / fit.sx;
  sy = (y + float(vp.Top) - fit.top) / fit.sy;
}

void gfxDrawPlayer(GFxMovieView* view, GFxPlayer* player) {
  // Nothing is drawn without a GX command FIFO or for an inert player.
  if (!GXGetCPUFifo() || player->inert()) return;
  GViewport vp;
  view->GetViewport(&vp);
  const StageFit fit = fitOf(view);
  setupState(vp);
  // Tiles may be rewritten at the same address between frames, so the texture cache is dropped
  // first.
  GXInvalidateTexAll();
  const uint8_t* font = fontTexture();
  // The GPU reads image tiles after this call: they live in the view's
  // player (tiled once per image) and the player waits for the GPU before
  // they go.
  gfxPlayerMarkDrawn(player);
  gfxPlayerWalk(player, [&](const GFxPlayerItem& item) {
    auto X = [&](float x) { return fit.left + x * fit.sx; };
    auto Y = [&](float y) { return fit.top + y * fit.sy; };
    // Only the item itself is skipped; the walk still visits the others.
    if (item.alpha <= 0) return;
    switch (item.kind) {
      case 1:
        useTexture(nullptr, 0, 0);
        quad(X(item.x), Y(item.y), X(item.x + item.width * item.scale), Y(item.y + item.height * item.scale),
             item.color, item.alpha, 0, 0, 0, 0);
        break;
      case 2:
        // An image that did not load has no tiles and draws nothing.
        if (!item.tiles) break;
        useTexture(item.tiles, item.pixelWidth, item.pixelHeight);
        quad(X(item.x), Y(item.y), X(item.x + item.width * item.scale), Y(item.y + item.height * item.scale),
             0xFFFFFF, item.alpha, 0, 0, 1, 1);
        break;
      case 3:
        layoutText(item, [&](const Piece& p) {
          // Pieces are in the item's units, so they scale by the item's world scale from its stage
          // position.
          const float x0 = item.x + p.x * item.scale, y0 = item.y + p.y * item.scale;
          const float x1 = x0 + p.w * item.scale, y1 = y0 + p.h * item.scale;
          if (p.icon) {
            if (!p.icon->tiles) return;
            useTexture(p.icon->tiles, p.icon->pixelWidth, p.icon->pixelHeight);
            // A white vertex colour leaves the icon's own colours unchanged.
            quad(X(x0), Y(y0), X(x1), Y(y1), 0xFFFFFF, item.alpha, 0, 0, 1, 1);
            return;
          }
          if (p.glyph) {
            const GFxAtlasFont& a = *item.atlas;
            useTexture(a.tiles.data(), a.width, a.height);
            const float aw = float(a.width), ah = float(a.height);
            // Texture coordinates are the glyph's rectangle divided by the atlas page size.
            quad(X(x0), Y(y0), X(x1), Y(y1), item.color, item.alpha, float(p.glyph->x) / aw, float(p.glyph->y) / ah,
                 float(p.glyph->x + p.glyph->width) / aw, float(p.glyph->y + p.glyph->height) / ah);
            return;
          }
          if (p.code == ' ') return;
          // Spaces draw nothing; codes outside 32..126 draw as '?'. Example: 'A' gives s0 8/128 =
          // 0.0625 and t0 32/96 ≈ 0.333.
          const unsigned char c = p.code < 32 || p.code > 126 ? '?' : static_cast<unsigned char>(p.code);
          const int g = c - 32;
          const float s0 = float(g % 16) * 8 / 128.0f, t0 = float(g / 16) * 16 / 96.0f;
          useTexture(font, 128, 96);
          quad(X(x0), Y(y0), X(x1), Y(y1), item.color, item.alpha, s0, t0, s0 + 8 / 128.0f, t0 + 16 / 96.0f);
        });
        break;
      default: break;
    }
  });
}

void gfxLayoutText(const GFxPlayerItem& item, const std::function<void(const GFxTextPiece&)>& visit) {
  layoutText(item, visit);
}

std::string gfxDumpPlayer(const GFxPlayer* player) {
  std::string out;
  char line[512];
  gfxPlayerWalk(player, [&](const GFxPlayerItem& item) {
    // Each item takes one line, indented two spaces per depth, for example "  rect box at 10,20
    // 100x50 #FF0000".
    out.append(size_t(item.depth) * 2, ' ');
    int n = std::snprintf(line, sizeof(line), "%s %s at %g,%g", kindName(item.kind), item.name[0] ? item.name : "-",
                          double(item.x), double(item.y));
    // snprintf returns the untruncated length, so the count is capped to what the buffer holds.
    out.append(line, size_t(std::min<int>(n, sizeof(line) - 1)));
    if (item.scale != 1) {
      std::snprintf(line, sizeof(line), " scale %g", double(item.scale));
      out += line;
    }
    if (item.alpha != 1) {
      std::snprintf(line, sizeof(line), " alpha %g", double(item.alpha));
      out += line;
    }
    switch (item.kind) {
      case 1: std::snprintf(line, sizeof(line), " %gx%g #%06X", double(item.width), double(item.height), item.color); break;
      case 2:
        std::snprintf(line, sizeof(line), " %gx%g %s%s", double(item.width), double(item.height), item.src,
                      item.pixels ? "" : " (missing)");
        break;
      case 3:
        // The text is capped at 300 bytes so the line still fits the 512-byte buffer.
        std::snprintf(line, sizeof(line), " \"%.300s\" %s %g #%06X", item.text, item.font, double(item.size), item.color);
        break;
      default: line[0] = 0; break;
    }
    out += line;
    out += '\n';
  });
  return out;
}

// Reads the 18-byte header: little-endian width and height at 12-15, bits per pixel at 16,
// descriptor at 17, and an image ID of idLength bytes to skip. On failure, width and height are
// left alone, but rgba may already be resized.
bool gfxDecodeTarga(const uint8_t* bytes, size_t size, int& width, int& height, GKitVector<uint8_t>& rgba) {
  if (!bytes || size < 18) return false;
  const uint8_t idLength = bytes[0], colorMapType = bytes[1], type = bytes[2];
  const int w = bytes[12] | bytes[13] << 8, h = bytes[14] | bytes[15] << 8;
  const int bpp = bytes[16], descriptor = bytes[17];
  const bool rle = type == 10 || type == 11, grey = type == 3 || type == 11;
  if (colorMapType != 0 || !(type == 2 || type == 3 || type == 10 || type == 11)) return false;
  if (grey ? bpp != 8 : (bpp != 24 && bpp != 32)) return false;
  // Each side may be at most 2048, and the pixel count at most kGfxImageMaxPixels: 2048 x 512
  // passes, 2048 x 1024 does not.
  if (w <= 0 || h <= 0 || w > 2048 || h > 2048) return false;
  const size_t pixelBytes = size_t(bpp / 8), count = size_t(w) * size_t(h);
  size_t at = 18 + idLength;
  if (at > size || count > kGfxImageMaxPixels) return false;
  // What the bytes after the header can hold, before the pixels are made: a
  // pixel each pixelBytes, or at most 128 from a run packet of 1 + pixelBytes.
  const size_t body = size - at;
  // Example: 400 body bytes of 24-bit RLE allow 400 / 4 * 128 = 12800 pixels; raw 32-bit allows
  // 100.
  if (rle ? count > body / (1 + pixelBytes) * 128 : count > body / pixelBytes) return false;
  rgba.assign(count * 4, 0);
  auto put = [&](size_t i, const uint8_t* p) {
    // Rows arrive bottom first unless the descriptor's bit 5 says top first.
    const size_t x = i % size_t(w), y = i / size_t(w);
    // Bottom-first files flip rows: y 0 lands on row h - 1.
    const size_t row = (descriptor & 0x20) ? y : size_t(h) - 1 - y;
    uint8_t* o = rgba.data() + (row * size_t(w) + x) * 4;
    if (grey) o[0] = o[1] = o[2] = p[0], o[3] = 255;
    else o[0] = p[2], o[1] = p[1], o[2] = p[0], o[3] = pixelBytes == 4 ? p[3] : 255;
  };
  size_t i = 0;
  while (i < count) {
    if (!rle) {
      if (size - at < pixelBytes) return false;
      put(i++, bytes + at);
      at += pixelBytes;
      continue;
    }
    if (at >= size) return false;
    // The low 7 bits hold the run length minus one (1..128 pixels); bit 7 repeats one pixel,
    // otherwise that many raw pixels follow. Runs may cross rows, but not the image's end, and
    // trailing bytes are ignored.
    const uint8_t header = bytes[at++];
    const size_t run = size_t(header & 0x7F) + 1;
    if (run > count - i) return false;
    if (header & 0x80) {
      if (size - at < pixelBytes) return false;
      for (size_t k = 0; k < run; ++k) put(i++, bytes + at);
      at += pixelBytes;
    } else {
      if ((size - at) / pixelBytes < run) return false;
      for (size_t k = 0; k < run; ++k, at += pixelBytes) put(i++, bytes + at);
    }
  }
  width = w;
  height = h;
  return true;
}
