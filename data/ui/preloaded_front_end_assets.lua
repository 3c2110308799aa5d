-- AA_PreloadedFrontEndAssets.swf: the front end's backdrop, loaded once
-- before the container.
this:addRect{name = "backdrop", width = UI.kWidth, height = UI.kHeight, color = 0x0A0E1C}
