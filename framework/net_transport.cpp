// The network session's transport side.
#include "framework/net_transport.h"

CNetEventManager gNetEventManager;

// Counts the players whose isPlayerValid answers true. That answers false for every player here,
// so the count is always 0.
int CStationInfo::getPlayerCount() const {
  int count = 0;
  for (const CPlayerNetInfo& player : m_aPlayers)
    if (player.isPlayerValid()) ++count;
  return count;
}

// ---- stations by kind --------------------------------------------------------------------------

CNetworkBase::CStationIterator::CStationIterator(CNetworkBase* network, int kind)
    : m_pNetwork(network), m_eKind(kind), m_nSlot(0) {
  // If slot 0 does not match the kind, next moves on to the first slot that does, or to slot 4,
  // where end() is already true. With a null network no slot matches, so the iterator starts at
  // its end.
  if (!selects(m_nSlot)) next();
}

bool CNetworkBase::CStationIterator::selects(int slot) const {
  // Out-of-range slots, null stations and unused ones never match. Any kind other than joining or
  // in-game matches every used station.
  if (!m_pNetwork || slot < 0 || slot >= kMaxStations) return false;
  const CStationInfo* station = m_pNetwork->getStation(slot);
  if (!station || station->m_eState == CStationInfo::eState_Unused) return false;
  switch (m_eKind) {
    case eKind_Joining: return station->m_eState == CStationInfo::eState_Joining;
    case eKind_InGame: return station->m_eState == CStationInfo::eState_InGame;
    default: return true;
  }
}

void CNetworkBase::CStationIterator::next() {
  do {
    ++m_nSlot;
  } while (m_nSlot < kMaxStations && !selects(m_nSlot));
}

CStationInfo* CNetworkBase::CStationIterator::operator*() const {
  return end() || !m_pNetwork ? nullptr : m_pNetwork->getStation(m_nSlot);
}

// ---- the event queue ---------------------------------------------------------------------------

MutexHandle CNetEventManager::mutex() {
  // Made on first use, so the queue works whatever the order of static
  // construction; the program has one queue, and the lock is shared.
  static MutexHandle shared = createMutex();
  return shared;
}

CNetEventManager::~CNetEventManager() {
  // Drains the queue through the current listeners. Events they post meanwhile are delivered too,
  // since the loop runs until broadcastOne finds nothing.
  while (broadcastOne()) {
  }
}

bool CNetEventManager::addListener(INetEventListener* listener) {
  if (!listener || m_nListenerCount >= kMaxListeners) return false;
  for (int i = 0; i < m_nListenerCount; ++i)
    if (m_apListeners[i] == listener) return false;
  m_apListeners[m_nListenerCount++] = listener;
  return true;
}

bool CNetEventManager::removeListener(INetEventListener* listener) {
  for (int i = 0; i < m_nListenerCount; ++i) {
    if (m_apListeners[i] != listener) continue;
    for (int j = i; j + 1 < m_nListenerCount; ++j) m_apListeners[j] = m_apListeners[j + 1];
    m_apListeners[--m_nListenerCount] = nullptr;
    return true;
  }
  return false;
}

bool CNetEventManager::postEvent(CNetEvent* event) {
  if (!event) return false;
  MutexHandle lock = mutex();
  lockMutex(lock);
  // Occupied slots form one run starting at the read position, so the first empty slot ends that
  // run. With the read position at 22 and slots 22 and 23 full, the event goes to slot 0.
  for (int k = 0; k < kQueueSize; ++k) {
    CNetEvent*& slot = m_apQueue[(m_nReadPosition + k) % kQueueSize];
    if (slot) continue;
    slot = event;
    unlockMutex(lock);
    return true;
  }
  unlockMutex(lock);
  // On failure the event is destroyed here, so the caller must not touch it after posting.
  delete event;
  return false;
}

int CNetEventManager::queuedCount() {
  MutexHandle lock = mutex();
  lockMutex(lock);
  int count = 0;
  for (CNetEvent* event : m_apQueue)
    if (event) ++count;
  unlockMutex(lock);
  return count;
}

bool CNetEventManager::broadcastOne() {
  MutexHandle lock = mutex();
  lockMutex(lock);
  CNetEvent* event = m_apQueue[m_nReadPosition];
  if (event) {
    m_apQueue[m_nReadPosition] = nullptr;
    m_nReadPosition = (m_nReadPosition + 1) % kQueueSize;
  }
  unlockMutex(lock);
  if (!event) return false;
  // Listeners may queue further events or change the listeners: a copy.
  INetEventListener* listeners[kMaxListeners];
  // Only this snapshot is walked. A listener removed during delivery still receives this event,
  // and one added during delivery does not.
  const int count = m_nListenerCount;
  for (int i = 0; i < count; ++i) listeners[i] = m_apListeners[i];
  for (int i = 0; i < count; ++i) event->deliver(*listeners[i]);
  delete event;
  return true;
}
