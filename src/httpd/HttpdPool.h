#pragma once
// The web-server kit's block pool: the memory of closed connections, kept for the next ones.
#include <cstddef>
#include <new>
#include <vector>

#include "HttpdInternal.h"

namespace qb {

// Keeps the memory of closed connections (some 50 KiB each, mostly buffers) for the next ones:
// otherwise every short connection would take fresh pages from the system and give them back. At
// most kHttpdPoolKept while connections come and go; Shrink leaves only a few once the kit is
// quiet, so that a burst does not keep its memory for good.
class HttpdBlockPool {
 public:
  HttpdBlockPool() = default;
  HttpdBlockPool(const HttpdBlockPool&) = delete;
  HttpdBlockPool& operator=(const HttpdBlockPool&) = delete;
  ~HttpdBlockPool() {
    for (void* b : mFree) ::operator delete(b);
  }
  void* Take(std::size_t size) {
    if (size == mSize && !mFree.empty()) {
      void* b = mFree.back();
      mFree.pop_back();
      return b;
    }
    return ::operator new(size);
  }
  // Gives the blocks beyond `keep` back to the allocator.
  void Shrink(std::size_t keep) {
    while (mFree.size() > keep) {
      ::operator delete(mFree.back());
      mFree.pop_back();
    }
  }
  void Give(void* block, std::size_t size) {
    if (mSize == 0) mSize = size;
    if (size == mSize && mFree.size() < kHttpdPoolKept) {
      mFree.push_back(block);
      return;
    }
    ::operator delete(block);
  }

 private:
  std::size_t mSize = 0;
  std::vector<void*> mFree;
};

// The allocator through which std::allocate_shared places a connection in the pool.
template <typename T>
struct HttpdPoolAllocator {
  using value_type = T;
  explicit HttpdPoolAllocator(HttpdBlockPool& p) : pool(&p) {}
  template <typename U>
  HttpdPoolAllocator(const HttpdPoolAllocator<U>& other) : pool(other.pool) {}  // NOLINT: rebinding
  T* allocate(std::size_t n) { return static_cast<T*>(pool->Take(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { pool->Give(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const HttpdPoolAllocator<U>& other) const { return pool == other.pool; }
  template <typename U>
  bool operator!=(const HttpdPoolAllocator<U>& other) const { return pool != other.pool; }
  HttpdBlockPool* pool;
};

}  // namespace qb
