-- HudContainer.swf: hosts the HUD controls, one per movie level, and the
-- dynamic ones in clips of its own; reports each load.
local call = ExternalInterface.call
local root = this
root.m_bWiiWideScreen = false
local dynamic = root:addClip{name = "dynamicControls"}

-- The icon library is no control: its load is reported without a level.
function root:vLoadHudControlIntoObject(movie, objectName)
  UI.loadInto(root, movie, objectName, function(clip) call("control_loaded", nil, clip) end)
end
function root:vLoadHudControlIntoLevel(movie, level)
  loadMovie(movie, level, function(clip)
    if clip then call("control_loaded", level, clip) else call("load_error") end
  end)
end
function root:vLoadDynamicControl(movie)
  if type(movie) ~= "string" then return end
  local holder = dynamic[movie] or dynamic:addClip{name = movie}
  loadMovie(movie, holder, function(clip)
    if clip then call("dynamic_control_loaded", movie, clip) else call("load_error") end
  end)
end
function root:vUnloadDynamicControl(movie)
  local holder = type(movie) == "string" and dynamic[movie]
  if holder then holder:remove() end
end
