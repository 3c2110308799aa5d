-- CurrencyControl.swf: the shine-token counter. It counts up from the
-- starting count by the frame's amount (small 1, medium 3, large 5), one
-- "coin_earned" a token.
local clip = this
local panel = UI.panel(clip, {name = "counter", x = 694, y = 20, width = 140, height = 40, visible = false})
panel:addRect{name = "coin", x = 8, y = 8, width = 24, height = 24, color = 0xFFD040}
local count = UI.text(panel, {name = "count", font = "$GameFont2", x = 40, y = 12, width = 90, height = 18})
local start, frame = 0, "update_small"

function clip:vInitialize() panel.visible = false end
function clip:vPrepUpdate() frame = "update_small" end
function clip:vSetStartingCoinCount(n)
  start = math.tointeger(tonumber(n) or 0) or 0
  count.text = tostring(start)
end
function clip:vSetCoinFrame(name)
  if UI.kCoinFrames[name] then frame = name end
end
function clip:vPlayIntro()
  panel.visible, panel.alpha = true, 0
  panel:tween{alpha = 1, seconds = UI.kFade}
  local amount = UI.kCoinFrames[frame]
  UI.countCoins(panel, amount, function(i)
    count.text = tostring(start + i)
    if i == amount then after(2, function() panel.visible = false end) end
  end)
end
