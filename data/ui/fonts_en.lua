-- fonts_en.swf: the font library. The fonts the font map gives the game's
-- "$GameFont1..3", each with its glyph page and metrics beside this movie
-- (rasterised by the disc builder from DejaVu Sans and Sans Bold).
this.fonts = {
  {name = "Futurist", page = "flash\\fonts_en_Futurist.tga", metrics = "flash\\fonts_en_Futurist.txt"},
  {name = "FuturistExtrabold", page = "flash\\fonts_en_FuturistExtrabold.tga",
   metrics = "flash\\fonts_en_FuturistExtrabold.txt"},
}
