-- CompletionControl.swf: success, failure and rhythm-result banners.
local clip = this
local banner = UI.panel(clip, {name = "banner", x = 227, y = 180, width = 400, height = 60, visible = false})
local text = UI.text(banner, {name = "text", font = "$GameFont2", size = 24, x = 10, y = 18, width = 380,
  height = 28, align = "center"})

local function play(t, color)
  text.text = t
  banner.back.color = color
  banner.visible, banner.scale = true, 0.5
  banner:tween{scale = 1, seconds = UI.kFade}
  after(2, function() if banner.name then banner.visible = false end end)
end
function clip:vInitialize() banner.visible = false end
function clip:vPlaySuccessTween() play("$ui_completion_success", 0x307030) end
function clip:vPlayFailTween() play("$ui_completion_fail", 0x703030) end
function clip:vPlayTextTween(t) play(UI.str(t), 0x303070) end
