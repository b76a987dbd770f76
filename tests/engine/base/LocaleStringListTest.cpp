/*
 * Checks a string list that can keep itself sorted without regard to case. Most tests build a
 * sorted list through one helper and then search it: for an equal item, for an item ending in "*"
 * that covers the text, or for items sharing a prefix. The searches return their position through
 * an index argument, which the prefix search also reads as its starting point. The rest covers
 * duplicates, errors and the objects attached to items.
 */
#include "engine/base/LocaleStringList.h"

#include <gtest/gtest.h>

namespace tarn {
namespace {
namespace BELVANE_UNITY_ID {

// Both settings are made before the first Add, so that they apply to each item as it comes in.
TLocaleStringList SortedList(std::initializer_list<const char*> items,
                             TDuplicates duplicates = TDuplicates::dupIgnore) {
  TLocaleStringList list;
  list.SetDuplicates(duplicates);
  list.SetSorted(true);
  for (const char* item : items) list.Add(item);
  return list;
}

std::vector<std::string> ItemsOf(const TLocaleStringList& list) {
  std::vector<std::string> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back(list.Strings(i));
  return items;
}

TEST(LocaleStringList, SortIgnoresCaseBeforeByteOrder) {
  TLocaleStringList list = SortedList({"b", "A", "c", "B"});
  EXPECT_EQ(ItemsOf(list), (std::vector<std::string>{"A", "b", "c"}));  // "B" equals "b": ignored
  TLocaleStringList unsorted;
  unsorted.Add("b");
  unsorted.Add("A");
  unsorted.Sort();
  EXPECT_EQ(ItemsOf(unsorted), (std::vector<std::string>{"A", "b"}));
}

TEST(LocaleStringList, FindGivesTheInsertionIndexOrTheFirstDuplicate) {
  TLocaleStringList list = SortedList({"apple", "cherry", "plum"});
  int index = -1;
  // On a miss, index tells where the text would go: "banana" at 1, before "cherry", and "zebra" at
  // 3, which equals Count.
  EXPECT_FALSE(list.Find("banana", index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(list.Find("CHERRY", index));
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(list.Find("zebra", index));
  EXPECT_EQ(index, 3);

  // The list becomes "a", four items equal to "b" at 1 to 4, then "c". The search must give the
  // first of the four, not the one it happens to hit.
  TLocaleStringList dups = SortedList({"b", "a", "b", "B", "c", "b"}, TDuplicates::dupAccept);
  ASSERT_EQ(dups.Count(), 6);
  EXPECT_TRUE(dups.Find("b", index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(dups.IndexOf("B"), 1);
}

TEST(LocaleStringList, DuplicatesSetting) {
  TLocaleStringList list = SortedList({"a", "b"});
  // An ignored duplicate is not stored; Add returns the index of the item already there.
  EXPECT_EQ(list.Add("A"), 0);
  EXPECT_EQ(list.Count(), 2);
  list.SetDuplicates(TDuplicates::dupError);
  EXPECT_THROW(list.Add("B"), EStringListError);
  // "x" is no duplicate: inserting at a chosen index is refused because it could break the sort
  // order.
  EXPECT_THROW(list.Insert(0, "x"), EStringListError);
  EXPECT_THROW(list.Strings(2), EStringListError);
  EXPECT_THROW(list.Delete(-1), EStringListError);
}

TEST(LocaleStringList, FindWildcardMatchesStarItemsByPrefix) {
  TLocaleStringList only = SortedList({"cust*"});
  int index = -1;
  EXPECT_TRUE(only.FindWildcard("cust", index));
  EXPECT_EQ(index, 0);
  EXPECT_TRUE(only.FindWildcard("customer", index));
  EXPECT_TRUE(only.FindWildcard("CUSTARD", index));
  // The text must hold the whole part before the star, and "cus" is shorter than "cust".
  EXPECT_FALSE(only.FindWildcard("cus", index));

  TLocaleStringList star = SortedList({"*", "b"});
  EXPECT_TRUE(star.FindWildcard("*", index));
  // An item that is just "*" equals the text "*" but does not cover other texts.
  EXPECT_FALSE(star.FindWildcard("abc", index));
}

TEST(LocaleStringList, FindWildcardFindsAStarItemWhereverItSorts) {
  // Binary search from the middle steers away from "cust*": the words between
  // it and "customer" sort on the other side.
  TLocaleStringList list = SortedList({"ab", "cust*", "custard", "customer2", "zz"});
  int index = -1;
  EXPECT_TRUE(list.FindWildcard("customer", index));
  EXPECT_EQ(list.Strings(index), "cust*");
  EXPECT_TRUE(list.FindWildcard("zz", index));
  EXPECT_EQ(index, 4);
  // On a miss the index is again the insertion point: "dog" belongs before "zz" at 4.
  EXPECT_FALSE(list.FindWildcard("dog", index));
  EXPECT_EQ(index, 4);
}

TEST(LocaleStringList, FindPrefixWalksEveryItemWithThePrefix) {
  TLocaleStringList list = SortedList({"cusp", "cust", "custard", "customer"});
  int index = 0;
  // The search starts at index and compares the first 4 characters, so adding 1 to the result
  // moves on to the next match.
  ASSERT_TRUE(list.FindPrefix("cust", index, 4));
  EXPECT_EQ(list.Strings(index), "cust");
  ++index;
  ASSERT_TRUE(list.FindPrefix("cust", index, 4));
  EXPECT_EQ(list.Strings(index), "custard");
  ++index;
  ASSERT_TRUE(list.FindPrefix("cust", index, 4));
  EXPECT_EQ(list.Strings(index), "customer");
  ++index;
  // index is now 4, the count of the list, which ends the walk with false.
  EXPECT_FALSE(list.FindPrefix("cust", index, 4));
}

TEST(LocaleStringList, FindPrefixAnswersTheLowestMatch) {
  // The first probe lands on "custard"; the walk must still start at "cust".
  TLocaleStringList list = SortedList({"a", "b", "cust", "custard", "customer", "d", "e"});
  int index = 0;
  ASSERT_TRUE(list.FindPrefix("CUST", index, 4));
  EXPECT_EQ(index, 2);
  index = 0;
  // "cx" sorts after "customer", so the miss leaves index at 5, the place of "d".
  EXPECT_FALSE(list.FindPrefix("cx", index, 2));
  EXPECT_EQ(index, 5);
  // A start beyond the end is a plain miss and does not throw.
  index = 99;
  EXPECT_FALSE(list.FindPrefix("cust", index, 4));
}

TEST(LocaleStringList, ObjectsTravelWithTheirItems) {
  int one = 1, two = 2;
  TLocaleStringList list = SortedList({});
  list.AddObject("b", &two);
  // "a" sorts before "b" and moves it to index 1; the object of "b" has to move along.
  list.AddObject("a", &one);
  EXPECT_EQ(list.Objects(0), &one);
  EXPECT_EQ(list.Objects(1), &two);
  list.Delete(0);
  EXPECT_EQ(list.Objects(0), &two);
}

}  // namespace BELVANE_UNITY_ID
}  // namespace
}  // namespace tarn
