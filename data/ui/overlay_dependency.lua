-- OverlayDependency.swf: the lead character beside the list screens; shown
-- and hidden by the screens through vShowNelkaOverlay / vHideNelkaOverlay.
local overlay = this:addClip{name = "nelka", x = 600, y = 90, visible = false}
overlay:addRect{name = "figure", width = 180, height = 320, color = 0x704080, alpha = 0.8}
function this:vShow(on) overlay.visible = on and true or false end
