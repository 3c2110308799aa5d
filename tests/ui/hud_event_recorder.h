#pragma once
// A control that records every FlashEvent the overlay's HUD container hands
// out, for tests of the code that sends HUD requests. It joins the container
// while it lives and leaves it on destruction, putting the list back.

#include <string>
#include <vector>

#include "ui/flash_hud_container.h"
#include "ui/overlay.h"

class HudEventRecorder : public FlashControlBase {
public:
  struct Entry {
    FlashEvent event;
    std::string text;   // m_apData[0] as text, read while the event was handled
  };

  HudEventRecorder() {
    if (gOverlay && gOverlay->container) gOverlay->container->vAddControl(this);
  }
  ~HudEventRecorder() override {
    if (!gOverlay || !gOverlay->container) return;
    FlashHudContainerBase* c = gOverlay->container;
    for (FlashControlBase** link = &c->m_pControls; *link; link = &(*link)->m_pNext) {
      if (*link != this) continue;
      *link = m_pNext;
      --c->m_nControlCount;
      break;
    }
  }
  void vShow() override {}
  void vHide() override {}
  void vUpdate(float) override {}
  void vHandleEvent(const FlashEvent& event) override {
    const bool hasText = event.m_eType == eFlashEvent_CacheSwf || event.m_eType == eFlashEvent_StatusUpdate ||
                         event.m_eType == eFlashEvent_CompletionText;
    events.push_back({event, hasText && event.m_apData[0] ? static_cast<const char*>(event.m_apData[0]) : ""});
  }

  int count(int type) const {
    int n = 0;
    for (const Entry& e : events) n += e.event.m_eType == type;
    return n;
  }
  // The last event of that type; null when none.
  const Entry* last(int type) const {
    for (auto it = events.rbegin(); it != events.rend(); ++it)
      if (it->event.m_eType == type) return &*it;
    return nullptr;
  }

  std::vector<Entry> events;
};
