#pragma once
// StaticHeap<T, N>: a fixed pool of N nodes with a free list and a used list
// kept most recent first.
//
// Invariants: every node is on exactly one of the two lists; the used list
// runs from usedHead (most recently added) to usedTail through `next`, and
// back through `previous`; the free list is singly linked through `next`.
// Nothing allocates: the nodes live inside the object. Under AddressSanitizer
// the value of a free node is poisoned.

#include <cstddef>

#include "core/memory_poison.h"

template <class T, int N>
class StaticHeap {
public:
  struct Node {
    T value{};
    Node* previous = nullptr;
    Node* next = nullptr;
  };

  StaticHeap() { clear(); }
  ~StaticHeap() {
    clear();
    for (Node& node : nodes) unpoisonMemory(&node.value, valueBytes(node));  // for the values' destructors
  }
  StaticHeap(const StaticHeap&) = delete;
  StaticHeap& operator=(const StaticHeap&) = delete;

  // A free node linked at the head of the used list. The caller checks first
  // that one is free (null when none, so a miss never corrupts the lists).
  Node* _add();
  void _remove(Node* node);       // back to the free list; null is ignored
  void clear();                   // every node free, the used list empty
  static constexpr int maxSize() { return N; }
  bool full() const { return freeHead == nullptr; }
  int size() const { return used; }

  Node* usedHead = nullptr;       // most recent
  Node* usedTail = nullptr;       // least recent
  Node* freeHead = nullptr;

private:
  // The value and the padding after it, up to the links.
  static size_t valueBytes(const Node& node) {
    return size_t(reinterpret_cast<const char*>(&node.previous) - reinterpret_cast<const char*>(&node.value));
  }

  Node nodes[N];
  int used = 0;
};

// ---- inline bodies ---------------------------------------------------------

template <class T, int N>
typename StaticHeap<T, N>::Node* StaticHeap<T, N>::_add() {
  Node* node = freeHead;
  if (!node) return nullptr;
  freeHead = node->next;
  unpoisonMemory(&node->value, valueBytes(*node));
  node->previous = nullptr;
  node->next = usedHead;
  if (usedHead) usedHead->previous = node;
  usedHead = node;
  if (!usedTail) usedTail = node;
  ++used;
  return node;
}

template <class T, int N>
void StaticHeap<T, N>::_remove(Node* node) {
  if (!node) return;
  if (node->previous) node->previous->next = node->next;
  else usedHead = node->next;
  if (node->next) node->next->previous = node->previous;
  else usedTail = node->previous;
  node->previous = nullptr;
  node->value = T{};
  poisonMemory(&node->value, valueBytes(*node));
  node->next = freeHead;
  freeHead = node;
  --used;
}

template <class T, int N>
void StaticHeap<T, N>::clear() {
  usedHead = usedTail = nullptr;
  freeHead = nullptr;
  for (int i = N - 1; i >= 0; --i) {
    unpoisonMemory(&nodes[i].value, valueBytes(nodes[i]));
    nodes[i].value = T{};
    poisonMemory(&nodes[i].value, valueBytes(nodes[i]));
    nodes[i].previous = nullptr;
    nodes[i].next = freeHead;
    freeHead = &nodes[i];
  }
  used = 0;
}
