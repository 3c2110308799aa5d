-- PhoneControl.swf: the phone slides in ringing (with a rumble) and can be
-- selected; "phone_select_finished" asks the program for the pause screen.
local call = ExternalInterface.call
local clip = this
local kShownY, kHiddenY = 20, -120
local phone = clip:addClip{name = "phone", x = 764, y = kHiddenY, visible = false}
phone:addRect{name = "body", width = 60, height = 100, color = 0x40C0FF}
UI.text(phone, {name = "label", text = "L", x = 24, y = 40, width = 16, height = 18})
local group

local function hide()
  if group then group:remove(); group = nil end
  phone:tween{y = kHiddenY, seconds = UI.kFade, onEnd = function(p) p.visible = false end}
end

function clip:vInitialize()
  if group then group:remove(); group = nil end
  phone.visible, phone.y = false, kHiddenY
end
function clip:vPlayPhoneRing(restored)
  if group then group:remove() end
  group = focusGroup{items = {phone}, onSelect = function()
    hide()
    call("phone_select_finished")
  end}
  group.owner = phone
  phone.visible = true
  if restored then
    phone.y = kShownY
    return
  end
  UI.later("phone_ring_started")
  phone.y = kHiddenY
  phone:tween{y = kShownY, seconds = 0.5}
  after(0.25, function() call("phone_rumble") end)
  after(0.5, function() call("phone_intro_over") end)
end
function clip:vHideLPhone() hide() end
