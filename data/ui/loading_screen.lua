-- LoadingScreen.swf: a line and a turning mark while a level loads.
local screen = this
UI.screen(screen, {header = "", backdrop = false})
local text = UI.text(screen, {name = "loading", text = "$ui_loading", font = "$GameFont2", x = 600, y = 400,
  width = 200, height = 20, align = "right"})
local mark = screen:addRect{name = "mark", x = 810, y = 400, width = 16, height = 16, color = 0xFFFFFF}
UI.every(mark, 0.25, function() mark.alpha = mark.alpha > 0.5 and 0.3 or 1 end)
UI.screenLoaded(screen)
