-- AfterActionReview.swf: the medal (or the winner), the tokens counted up on
-- the frame's amount (small 1, medium 3, large 5, idle none), and the two
-- rows. The medal's animation follows the intro and ends with
-- "medal_intro_done".
local call = ExternalInterface.call
local screen = this
local list
local medalShown = false
local panel = nil
local function showMedal()
  if medalShown then return end
  medalShown = true
  panel.visible, panel.scale = true, 0.5
  panel:tween{scale = 1, seconds = 0.5, onEnd = function() call("medal_intro_done") end}
end
UI.screen(screen, {header = "",
  onActive = function()
    list:activate(tonumber(screen.m_nDefaultSelection) or 0)
    showMedal()
  end,
  onLeave = function() list:deactivate() end})
-- The panels are opaque: the menu's video plays behind the review.
panel = UI.panel(screen, {name = "medal", x = 427 - 180, y = 80, width = 360, height = 150, visible = false,
  alpha = 1})
local kMedals = {[0] = 0x404040, [1] = 0xB07040, [2] = 0xC0C0C0, [3] = 0xFFD040}
local medal = panel:addRect{name = "medalIcon", x = 20, y = 20, width = 64, height = 64, color = kMedals[0]}
local rating = UI.text(panel, {name = "rating", font = "$GameFont2", x = 100, y = 40, width = 240, height = 40,
  wrap = true})
local coins = UI.panel(screen, {name = "coins", x = 427 - 130, y = 240, width = 260, height = 40, visible = false,
  alpha = 1})
coins:addRect{name = "coin", x = 10, y = 8, width = 24, height = 24, color = 0xFFD040}
UI.text(coins, {name = "coinsLabel", text = "$Profile_Screen_05", font = "$GameFont2", x = 44, y = 12, width = 140,
  height = 18, color = 0xC8D8FF})
local count = UI.text(coins, {name = "count", font = "$GameFont2", x = 180, y = 12, width = 70, height = 18,
  align = "right"})
local start, frame, awarded = 0, "idle", nil
list = UI.list(screen, {name = "list", x = 427 - 180, y = 300, width = 360,
  onFocus = function(r) call("list_focus_gained", list, r.index) end,
  onSelect = function(r) call("list_select_finished", list, r.index) end})

function list:vAdd(text, enabled) list:add{text = text, enabled = enabled ~= false} end
function screen:vReset()
  list:clear()
  medalShown = false
  panel.visible, coins.visible = false, false
end
function screen:vSetMedalInfo(multiplayer, value, text)
  value = math.tointeger(tonumber(value) or 0) or 0
  medal.color = multiplayer and 0x60A0FF or (kMedals[value] or kMedals[0])
  rating.text = UI.str(text)
end
function screen:vPrepUpdate() frame, awarded = "idle", nil end
function screen:vSetStartingCoinCount(n)
  start = math.tointeger(tonumber(n) or 0) or 0
  count.text = tostring(start)
end
function screen:vSetCoinFrame(name) if UI.kCoinFrames[name] then frame = name end end
-- The tokens awarded, counted in place of the frame's amount (a review pays
-- at most 5: a wild number counts no more than 99 coins).
function screen:vSetCoinsAwarded(n)
  n = math.tointeger(tonumber(n) or 0)
  awarded = n and math.max(0, math.min(n, 99)) or nil
end
function screen:vPlayIntro()
  coins.visible = true
  UI.countCoins(coins, awarded or UI.kCoinFrames[frame], function(i) count.text = tostring(start + i) end)
end
function screen:vInitialize() end
UI.screenLoaded(screen)
