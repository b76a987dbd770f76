// Storage for the nodes of one node-based container (a std::map, a
// std::set): nodes are cut from blocks of many and a freed node is kept for
// the next, so a container that gains and loses an element per operation
// pays no heap call for most of them. Every block goes back to the heap
// when the container asks for it (Release), typically once it is empty.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace tarn {

class TNodePool {
 public:
  TNodePool() = default;
  TNodePool(const TNodePool&) = delete;
  TNodePool& operator=(const TNodePool&) = delete;

  // The size of the nodes the pool serves: fixed by the first Serves call
  // that finds none, 0 before.
  std::size_t NodeSize() const { return FNodeSize; }
  // Whether nodes of Size bytes come from the pool.
  bool Serves(std::size_t size) {
    if (FNodeSize == 0) FNodeSize = RoundUp(size);
    return RoundUp(size) == FNodeSize;
  }

  void* Take() {
    if (FFree != nullptr) {
      TFree* node = FFree;
      FFree = node->Next;
      return node;
    }
    if (FBlocks.empty() || FUsedInLast == kNodesPerBlock) {
      FBlocks.push_back(std::make_unique<std::byte[]>(kNodesPerBlock * FNodeSize));
      FUsedInLast = 0;
    }
    return FBlocks.back().get() + FNodeSize * FUsedInLast++;
  }

  void Give(void* node) {
    auto* freed = static_cast<TFree*>(node);
    freed->Next = FFree;
    FFree = freed;
  }

  // Returns every block to the heap; no node taken may be in use.
  void Release() {
    FBlocks.clear();
    FFree = nullptr;
    FUsedInLast = 0;
  }

 private:
  struct TFree {
    TFree* Next;
  };
  static constexpr std::size_t kNodesPerBlock = 256;
  static std::size_t RoundUp(std::size_t size) {
    const std::size_t unit = alignof(std::max_align_t);
    const std::size_t least = size < sizeof(TFree) ? sizeof(TFree) : size;
    return (least + unit - 1) / unit * unit;
  }

  std::size_t FNodeSize = 0;
  std::vector<std::unique_ptr<std::byte[]>> FBlocks;
  std::size_t FUsedInLast = 0;
  TFree* FFree = nullptr;
};

// The allocator a container gives its pool: single nodes of the pool's size
// come from it, anything else from the heap.
template <typename T>
class TPoolAllocator {
 public:
  using value_type = T;

  explicit TPoolAllocator(TNodePool& pool) : FPool(&pool) {}
  template <typename U>
  TPoolAllocator(const TPoolAllocator<U>& other) : FPool(other.Pool()) {}

  T* allocate(std::size_t n) {
    if (n == 1 && alignof(T) <= alignof(std::max_align_t) && FPool->Serves(sizeof(T)))
      return static_cast<T*>(FPool->Take());
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, std::size_t n) {
    if (n == 1 && alignof(T) <= alignof(std::max_align_t) && FPool->Serves(sizeof(T))) {
      FPool->Give(p);
      return;
    }
    std::allocator<T>().deallocate(p, n);
  }

  TNodePool* Pool() const { return FPool; }
  template <typename U>
  bool operator==(const TPoolAllocator<U>& other) const {
    return FPool == other.Pool();
  }

 private:
  TNodePool* FPool;
};

}  // namespace tarn
