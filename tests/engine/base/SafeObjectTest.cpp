#include "engine/base/SafeObject.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

class TFakeCursor : public TSafeObject {
 public:
  int Position = 0;
};

TEST(SafeObject, LiveObjectIsValidNullAndDestroyedAreNot) {
  auto cursor = std::make_unique<TFakeCursor>();
  const TSafeObject* kept = cursor.get();
  EXPECT_TRUE(TSafeObject::IsValid(kept));
  EXPECT_FALSE(TSafeObject::IsValid(nullptr));

  cursor.reset();
  // The pointer now dangles; the test must not read it (the sanitizer build
  // would report a use after free).
  EXPECT_FALSE(TSafeObject::IsValid(kept));
}

TEST(SafeObject, ForeignMemoryIsNotValid) {
  // Memory that holds the right bytes but was never built as an engine object.
  alignas(TFakeCursor) unsigned char raw[sizeof(TFakeCursor)] = {};
  {
    TFakeCursor real;
    std::memcpy(raw, static_cast<const void*>(&real), sizeof raw);
  }
  EXPECT_FALSE(TSafeObject::IsValid(reinterpret_cast<const TSafeObject*>(raw)));
}

TEST(SafeObject, CopyIsAnObjectOfItsOwn) {
  auto original = std::make_unique<TFakeCursor>();
  auto copy = std::make_unique<TFakeCursor>(*original);
  original.reset();
  EXPECT_TRUE(TSafeObject::IsValid(copy.get()));
}

TEST(SafeObject, ObjectsMadeAndFreedInManyThreads) {
  // Threads building and freeing objects while testing the ones they hold:
  // the shared list of live objects keeps every held one valid.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&failures] {
      std::vector<std::unique_ptr<TFakeCursor>> held;
      for (int i = 0; i < 500; ++i) {
        held.push_back(std::make_unique<TFakeCursor>());
        if (i % 3 == 0) held.erase(held.begin());
        for (const auto& object : held)
          if (!TSafeObject::IsValid(object.get())) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
