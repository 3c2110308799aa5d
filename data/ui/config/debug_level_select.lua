-- DebugLevelSelectScreen.swf: every built level, in a scrolling list.
local LIST = {member = "scrollingList", rows = "debug", header = "Level select", x = 60, y = 70, width = 500,
  rowHeight = 22}
