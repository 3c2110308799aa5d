#pragma once
// DynamicHeap<T>: a fixed pool of T in nodes carrying two links.
//
// Invariant: every node is on exactly one of two lists. Free nodes form a
// singly linked free list (next); live nodes form a doubly linked live list,
// newest at its head. A live node holds a constructed T; a free node holds
// none. _add constructs, _remove destroys; the destructor and a re-init
// destroy whatever is still live.

#include <cstddef>
#include <new>

#include "core/fatal.h"
#include "core/heap.h"

template <class T>
class DynamicHeap {
public:
  struct Node {
    alignas(T) unsigned char storage[sizeof(T)];
    Node* next;
    Node* prev;
    bool live;
    T* get() { return reinterpret_cast<T*>(storage); }
  };

  DynamicHeap() {}
  DynamicHeap(const DynamicHeap&) = delete;
  DynamicHeap& operator=(const DynamicHeap&) = delete;
  ~DynamicHeap() { destroy(); }

  // count nodes; memory kind 0 from MEM2, 1 and 2 from MEM1. Fatal when the
  // nodes cannot be had.
  void init(int count, int memoryKind = 0);
  void destroy();                           // destroys the live elements and frees the nodes
  T* _add();                                // head of the free list to the head of the live list; null when none free
  void _remove(T* element);                 // destroys the element; its node heads the free list
  bool isFull() const { return m_pFree == nullptr; }
  int maxSize() const { return m_nCount; }
  int indexOf(const T* element) const { return int(nodeOf(element) - m_pNodes); }
  // The live element in a slot; null for a free slot or one out of range.
  T* liveAt(int index) {
    if (index < 0 || index >= m_nCount || !m_pNodes[index].live) return nullptr;
    return m_pNodes[index].get();
  }
  T* head() { return m_pLive ? m_pLive->get() : nullptr; }
  T* next(T* element) {
    Node* n = nodeOf(element)->next;
    return n ? n->get() : nullptr;
  }

private:
  static Node* nodeOf(const T* element) {
    return reinterpret_cast<Node*>(reinterpret_cast<uintptr_t>(element) - offsetof(Node, storage));
  }
  Node* m_pNodes = nullptr;
  Node* m_pFree = nullptr;
  Node* m_pLive = nullptr;
  int m_nCount = 0;
};

template <class T>
void DynamicHeap<T>::init(int count, int memoryKind) {
  destroy();
  const size_t bytes = sizeof(Node) * size_t(count > 0 ? count : 0);
  void* memory = memoryKind == 0 ? ourMalloc2(int(bytes)) : ourMalloc(int(bytes));
  if (!memory && bytes) GTFO("Out of memory allocating Dynamic Heap");
  m_pNodes = static_cast<Node*>(memory);
  m_nCount = count;
  for (int i = 0; i < count; ++i) {
    m_pNodes[i].next = i + 1 < count ? &m_pNodes[i + 1] : nullptr;
    m_pNodes[i].prev = nullptr;
    m_pNodes[i].live = false;
  }
  m_pFree = count > 0 ? m_pNodes : nullptr;
  m_pLive = nullptr;
}

template <class T>
void DynamicHeap<T>::destroy() {
  while (m_pLive) _remove(m_pLive->get());
  if (m_pNodes) ourFree(m_pNodes);
  m_pNodes = m_pFree = m_pLive = nullptr;
  m_nCount = 0;
}

template <class T>
T* DynamicHeap<T>::_add() {
  Node* n = m_pFree;
  if (!n) return nullptr;
  m_pFree = n->next;
  n->prev = nullptr;
  n->next = m_pLive;
  if (m_pLive) m_pLive->prev = n;
  m_pLive = n;
  n->live = true;
  return new (n->storage) T();
}

template <class T>
void DynamicHeap<T>::_remove(T* element) {
  Node* n = nodeOf(element);
  element->~T();
  n->live = false;
  if (n->prev) n->prev->next = n->next;
  else m_pLive = n->next;
  if (n->next) n->next->prev = n->prev;
  n->prev = nullptr;
  n->next = m_pFree;
  m_pFree = n;
}
