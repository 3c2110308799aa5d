-- OverlayDependency.swf: the lead character beside the list screens; shown
-- and hidden by the screens through vShowNelkaOverlay / vHideNelkaOverlay.
-- Nelka stands in a spotlight: her headshot over a body of plain shapes.
local overlay = this:addClip{name = "nelka", x = 600, y = 90, visible = false}
overlay:addRect{name = "light", width = 180, height = 320, color = 0x302850, alpha = 0.6}
overlay:addRect{name = "legLeft", x = 62, y = 220, width = 22, height = 92, color = 0x282848}
overlay:addRect{name = "legRight", x = 96, y = 220, width = 22, height = 92, color = 0x282848}
overlay:addRect{name = "armLeft", x = 30, y = 122, width = 18, height = 96, color = 0xF0C8A8}
overlay:addRect{name = "armRight", x = 132, y = 122, width = 18, height = 96, color = 0xF0C8A8}
overlay:addRect{name = "body", x = 48, y = 116, width = 84, height = 112, color = 0x9050B0}
overlay:addImage{name = "head", src = "flash\\headshot_nelka_idle_neutral.tga", x = 50, y = 20, width = 80,
  height = 80}
function this:vShow(on) overlay.visible = on and true or false end
