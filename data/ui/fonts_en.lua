-- fonts_en.swf: the font library. The player draws every font with its own
-- glyphs; the names here are those the font map gives the game's fonts.
this.fonts = {"Futurist", "FuturistExtrabold"}
