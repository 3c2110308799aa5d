-- A dependency movie with nothing to show but its backdrop colour (set by
-- the line in front of this one).
this:addRect{name = "backdrop", width = UI.kWidth, height = UI.kHeight, color = BACKDROP or 0x000000,
  alpha = BACKDROP_ALPHA or 0}
