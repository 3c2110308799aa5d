-- StatusUpdateControl.swf: a banner with an icon frame and a title, shown for
-- the time the program gives.
local clip = this
local kFrames = {none = 0x000000, quest = 0xFFD040, map = 0x60C060, locker = 0xC080FF, inventory = 0x40A0FF}
local banner = UI.panel(clip, {name = "banner", x = 227, y = 40, width = 400, height = 56, visible = false})
local frame = banner:addRect{name = "iconFrame", x = 8, y = 8, width = 40, height = 40, color = 0}
local icons = banner:addClip{name = "icons", x = 8, y = 8}
local title = UI.text(banner, {name = "title", font = "$GameFont2", x = 56, y = 18, width = 330, height = 20})
local loaded, shownIcon, seconds, hideTimer = {}, nil, 2, nil

function clip:vInitialize()
  banner.visible = false
end
function clip:vAddInventoryIcon(movie)
  if type(movie) ~= "string" or loaded[movie] then return end
  loaded[movie] = icons:addClip{name = movie, visible = false}
  loadMovie(movie, loaded[movie])
end
function clip:vPrepUpdate()
  title.text = ""
  frame.color = 0
  if shownIcon then shownIcon.visible = false; shownIcon = nil end
  if hideTimer then hideTimer.cancel(); hideTimer = nil end
end
function clip:vSetTitleText(text) title.text = UI.str(text) end
function clip:vSetIconFrame(name) frame.color = kFrames[name] or 0 end
function clip:vSetInventoryIcon(movie)
  shownIcon = loaded[movie]
  if shownIcon then shownIcon.visible = true end
end
function clip:vSetTime(s) seconds = math.max(tonumber(s) or 0, 0) end
function clip:vPlayIntro()
  banner.visible, banner.alpha = true, 0
  banner:tween{alpha = 1, seconds = UI.kFade}
  hideTimer = after(UI.kFade + seconds, function()
    banner:tween{alpha = 0, seconds = UI.kFade, onEnd = function(b) b.visible = false end}
  end)
end
