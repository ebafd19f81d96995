#include "Extension/HomeMap.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <unordered_map>

namespace quorvane {
namespace {

// The map against a plain one, over random sets, overwrites and erasures
// that collide and make the table grow, with the ids at the ends of the range.
TEST(HomeMap, AgreesWithAPlainMapThroughGrowthAndErasure) {
  constexpr std::int64_t low = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t high = std::numeric_limits<std::int64_t>::max();
  HomeMap map;
  std::unordered_map<std::int64_t, std::int64_t> plain;
  std::mt19937_64 random(7);
  // Few distinct ids, so that sets, erasures and sets again meet the same ones.
  auto anID = [&] {
    std::int64_t pick = static_cast<std::int64_t>(random() % 5000);
    if (pick == 0) return low;
    if (pick == 1) return high;
    return pick % 2 ? pick : -pick * 4096;
  };
  for (int step = 0; step < 60000; ++step) {
    const std::int64_t id = anID();
    switch (random() % 4) {
      case 0:
        map.erase(id);
        plain.erase(id);
        break;
      default: {
        const std::int64_t w = static_cast<std::int64_t>(random() % 7) - 3;
        map.set(id, w);
        plain[id] = w;
      }
    }
    if (step % 997 == 0) map.reserve(random() % 3000);
  }
  ASSERT_EQ(map.size(), plain.size());
  for (std::int64_t id = -5000 * 4096; id <= 5000 * 4096; id += (id > -5000 && id < 5000) ? 1 : 4096) {
    auto found = map.find(id);
    auto it = plain.find(id);
    ASSERT_EQ(found.has_value(), it != plain.end()) << id;
    if (found) { EXPECT_EQ(*found, it->second) << id; }
  }
  for (std::int64_t id : {low, high}) EXPECT_EQ(map.find(id).has_value(), plain.contains(id)) << id;
}

TEST(HomeMap, AnEmptyMapFindsAndErasesNothing) {
  HomeMap map;
  EXPECT_FALSE(map.find(0));
  map.erase(0);
  map.set(3, 9);
  map.erase(3);
  EXPECT_FALSE(map.find(3));
  EXPECT_EQ(map.size(), 0u);
  map.set(3, 10);
  EXPECT_EQ(map.find(3), 10);
}

}  // namespace
}  // namespace quorvane
