#include "engine/cursor/TextIndex.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <unordered_set>
#include <utility>
#include <vector>

#include "engine/base/LittleEndian.h"

namespace tarn {

namespace {

constexpr std::uint32_t kLengthSize = 4;

// The table changed underneath while the chain was walked: the walk starts
// again from the index header.
struct TChainRestart {};

template <typename TWalk>
void WalkWithRestarts(TWalk&& walk) {
  for (;;) {
    try {
      walk();
      return;
    } catch (const TChainRestart&) {
    }
  }
}

[[noreturn]] void RaiseParamsCorrupt(const TTextParamsPageStore& store) {
  RaiseError(err::IndexBuffersCorrupt, store.ErrorArgs());
}

bool IsParamsPage(const TIndexPageData& page, std::uint32_t usable) {
  return page.GetPageType() == pt::Parameters && page.GetDataLength() == usable;
}

// One pinned page of the chain; the pin goes with the handle.
class TParamsPagePin {
 public:
  explicit TParamsPagePin(TTextParamsPageStore& store) : FStore(store) {}
  ~TParamsPagePin() { Release(); }
  TParamsPagePin(const TParamsPagePin&) = delete;
  TParamsPagePin& operator=(const TParamsPagePin&) = delete;

  std::int32_t Number() const { return FNumber; }
  TIndexPageData* operator->() const { return FPage; }
  TIndexPageData& operator*() const { return *FPage; }

  void Pin(std::int32_t number) {
    Release();
    TIndexPageData* page = nullptr;
    if (!FStore.PinPage(number, page)) throw TChainRestart{};
    FNumber = number;
    FPage = page;
  }
  void PinNew() {
    Release();
    std::int32_t number = 0;
    TIndexPageData* page = nullptr;
    if (!FStore.NewPage(number, page)) throw TChainRestart{};
    FNumber = number;
    FPage = page;
  }
  // Takes over other's pin.
  void TakeFrom(TParamsPagePin& other) {
    Release();
    std::swap(FNumber, other.FNumber);
    std::swap(FPage, other.FPage);
  }
  void Release() noexcept {
    if (FPage == nullptr) return;
    FPage = nullptr;
    FStore.ReleasePage(std::exchange(FNumber, 0));
  }

 private:
  TTextParamsPageStore& FStore;
  std::int32_t FNumber = 0;
  TIndexPageData* FPage = nullptr;
};

// The stored parameters, as read from a chain before they replace a
// cursor's.
struct TStoredParams {
  std::vector<std::string> StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
};

// Reads the items of the chain in order, one page pinned at a time. Every
// length is checked before it is used and every link before it is
// followed: damage raises 8965, never a read outside a data area or an
// endless walk.
class TParamsReader {
 public:
  explicit TParamsReader(TTextParamsPageStore& store)
      : FStore(store), FPage(store), FUsable(store.GetUsableSize()), FPageCount(store.GetPageCount()) {}

  TStoredParams Read(std::int32_t firstPage) {
    MoveTo(firstPage);
    TStoredParams params;
    const std::int32_t count = ReadInt32();
    // Each word takes at least its length: a count the file cannot hold is
    // damage, found before any word is read.
    const std::int64_t least = kLengthSize + std::int64_t{count} * kLengthSize + 2 * (kLengthSize + TextCharSetLength);
    if (count < 0 || least > std::int64_t{FPageCount} * FUsable) Corrupt();
    for (std::int32_t i = 0; i < count; ++i) {
      const std::int32_t length = ReadInt32();
      if (length < 0 || length > static_cast<std::int32_t>(MaxStopWordLength)) Corrupt();
      params.StopWords.push_back(ReadText(length));
    }
    ReadCharSet(params.SpaceChars);
    ReadCharSet(params.IncludeChars);
    return params;
  }

 private:
  std::int32_t ReadInt32() {
    Ensure(kLengthSize);
    const std::int32_t value = ReadI32LE(FPage->GetData() + FPosition);
    FPosition += kLengthSize;
    return value;
  }

  std::string ReadText(std::int32_t length) {
    Ensure(length);
    std::string text(reinterpret_cast<const char*>(FPage->GetData() + FPosition), static_cast<std::size_t>(length));
    FPosition += static_cast<std::uint32_t>(length);
    return text;
  }

  // A set must be stored with its own length: anything else would read
  // more or less than the 32 bytes the set has.
  void ReadCharSet(TCharSet& set) {
    if (ReadInt32() != TextCharSetLength) Corrupt();
    Ensure(TextCharSetLength);
    std::memcpy(set.Bits.data(), FPage->GetData() + FPosition, TextCharSetLength);
    FPosition += TextCharSetLength;
  }

  // Makes Needed bytes readable at the position: on this page, or from the
  // start of the next page of the chain.
  void Ensure(std::int64_t needed) {
    if (needed < 0 || needed > FUsable) Corrupt();
    if (FPosition + needed <= FUsable) return;
    const std::int32_t next = FPage->GetNextPage();
    if (next == 0) Corrupt();
    MoveTo(next);
  }

  void MoveTo(std::int32_t number) {
    if (number < 1 || static_cast<std::uint32_t>(number) > FPageCount || !FSeen.insert(number).second) Corrupt();
    FPage.Pin(number);
    if (!IsParamsPage(*FPage, FUsable)) Corrupt();
    FPosition = 0;
  }

  [[noreturn]] void Corrupt() const { RaiseParamsCorrupt(FStore); }

  TTextParamsPageStore& FStore;
  TParamsPagePin FPage;
  const std::uint32_t FUsable;
  const std::uint32_t FPageCount;
  std::uint32_t FPosition = 0;
  std::unordered_set<std::int32_t> FSeen;
};

// The data areas of the chain's pages for a set of parameters, each the
// full usable size, zero after the last item.
class TParamsLayout {
 public:
  explicit TParamsLayout(std::uint32_t usable) : FUsable(usable) { FPages.emplace_back(usable, 0); }

  void PutInt32(std::int32_t value) {
    Reserve(kLengthSize);
    WriteI32LE(FPages.back().data() + FPosition, value);
    FPosition += kLengthSize;
  }
  void PutBytes(const void* bytes, std::uint32_t count) {
    Reserve(count);
    if (count != 0) std::memcpy(FPages.back().data() + FPosition, bytes, count);
    FPosition += count;
  }

  std::vector<std::vector<std::uint8_t>> TakePages() { return std::move(FPages); }

 private:
  // An item never straddles two pages.
  void Reserve(std::uint32_t needed) {
    if (needed > FUsable) throw std::logic_error("parameters item larger than a page");
    if (FPosition + needed <= FUsable) return;
    FPages.emplace_back(FUsable, 0);
    FPosition = 0;
  }

  const std::uint32_t FUsable;
  std::uint32_t FPosition = 0;
  std::vector<std::vector<std::uint8_t>> FPages;
};

std::vector<std::vector<std::uint8_t>> LayOutParams(const TLocaleStringList& stopWords, const TCharSet& spaceChars,
                                                    const TCharSet& includeChars, std::uint32_t usable) {
  TParamsLayout layout(usable);
  layout.PutInt32(stopWords.Count());
  for (int i = 0; i < stopWords.Count(); ++i) {
    const std::string& word = stopWords.Strings(i);
    const auto length = static_cast<std::uint32_t>(std::min<std::size_t>({word.size(), MaxStopWordLength, usable}));
    layout.PutInt32(static_cast<std::int32_t>(length));
    layout.PutBytes(word.data(), length);
  }
  layout.PutInt32(TextCharSetLength);
  layout.PutBytes(spaceChars.Bits.data(), TextCharSetLength);
  layout.PutInt32(TextCharSetLength);
  layout.PutBytes(includeChars.Bits.data(), TextCharSetLength);
  return layout.TakePages();
}

// Puts the data areas on the chain: its own pages as far as they reach and
// are sound, new pages after them; the pages the chain had beyond the last
// one written are given back.
class TParamsWriter {
 public:
  explicit TParamsWriter(TTextParamsPageStore& store)
      : FStore(store), FUsable(store.GetUsableSize()), FCurrent(store), FNext(store) {}

  void Write(const std::vector<std::vector<std::uint8_t>>& areas) {
    if (!Reuse(FStore.GetFirstPage(), FCurrent)) {
      FCurrent.PinNew();
      FUsed.insert(FCurrent.Number());
      FStore.SetFirstPage(FCurrent.Number());
    }
    Fill(areas.front());
    for (std::size_t i = 1; i < areas.size(); ++i) {
      if (!Reuse(FCurrent->GetNextPage(), FNext)) {
        FNext.PinNew();
        FUsed.insert(FNext.Number());
        FCurrent->SetNextPage(FNext.Number());
      }
      FCurrent.TakeFrom(FNext);
      Fill(areas[i]);
    }
    std::int32_t surplus = FCurrent->GetNextPage();
    FCurrent->SetNextPage(0);
    FCurrent.Release();
    // What was linked only through the page just cut off goes back.
    while (Reuse(surplus, FNext)) {
      surplus = FNext->GetNextPage();
      FStore.FreePage(FNext.Number());
      FNext.Release();
    }
  }

 private:
  // Pins page Number when it can be a page of the old chain: a page of the
  // file, not met before in this write, a parameters page. Anything else is
  // left alone, whatever it holds.
  bool Reuse(std::int32_t number, TParamsPagePin& pin) {
    if (number < 1 || static_cast<std::uint32_t>(number) > FStore.GetPageCount() || FUsed.count(number) != 0) {
      return false;
    }
    try {
      pin.Pin(number);
    } catch (const ETarnEngineError&) {
      // A page of another index does not even read as one of the words':
      // a damaged link led here.
      return false;
    }
    if (!IsParamsPage(*pin, FUsable)) {
      pin.Release();
      return false;
    }
    FUsed.insert(number);
    return true;
  }

  void Fill(const std::vector<std::uint8_t>& area) {
    TIndexPageData& page = *FCurrent;
    page.SetPageType(pt::Parameters);
    page.SetKeyCount(0);
    page.SetPriorPage(0);
    if (page.GetDataLength() != FUsable) page.ExpandToPageSize();
    if (std::memcmp(page.GetData(), area.data(), FUsable) != 0) {
      std::memcpy(page.GetData(), area.data(), FUsable);
      page.SetDirty(true);
    }
  }

  TTextParamsPageStore& FStore;
  const std::uint32_t FUsable;
  TParamsPagePin FCurrent;
  TParamsPagePin FNext;
  // Pages written or given back in this write.
  std::unordered_set<std::int32_t> FUsed;
};

void MakeSortedList(TLocaleStringList& list, TLocaleId locale) {
  list.Clear();
  list.SetDuplicates(TDuplicates::dupIgnore);
  list.SetSorted(true);
  list.SetLocale(locale);
}

}  // namespace

// ---------------------------------------------------------------------------
// TTextIndexWords

TTextIndexWords::TTextIndexWords(TLocaleId locale) { MakeSortedList(FWords, locale); }

void TTextIndexWords::Clear() {
  FWords.Clear();
  FCounts.clear();
}

bool TTextIndexWords::Find(const std::string& word, std::size_t& index) const {
  int at = 0;
  const bool found = FWords.Find(word, at);
  index = static_cast<std::size_t>(at);
  return found;
}

void TTextIndexWords::Add(const std::string& word, std::uint32_t value) {
  const int before = FWords.Count();
  const int at = FWords.Add(word);
  if (FWords.Count() != before) FCounts.insert(FCounts.begin() + at, value);
}

// ---------------------------------------------------------------------------
// TTextIndexParams

TTextIndexParams::TTextIndexParams() { MakeSortedList(FStopWords, 0); }

void TTextIndexParams::Clear(TLocaleId locale) {
  MakeSortedList(FStopWords, locale);
  FSpaceChars = TCharSet();
  FIncludeChars = TCharSet();
}

void TTextIndexParams::Load(TTextParamsPageStore& pages, TLocaleId locale) {
  if (!FLoaded) Read(pages, locale);
}

void TTextIndexParams::Read(TTextParamsPageStore& pages, TLocaleId locale) {
  Clear(locale);
  FLoaded = false;
  FChanged = false;
  TStoredParams stored;
  bool hasPages = false;
  WalkWithRestarts([&] {
    const std::int32_t first = pages.GetFirstPage();
    hasPages = first != 0;
    if (hasPages) stored = TParamsReader(pages).Read(first);
  });
  if (!hasPages) TEngineHooks::GetDefaultTextIndexParams(stored.StopWords, stored.SpaceChars, stored.IncludeChars);
  for (const std::string& word : stored.StopWords) FStopWords.Add(word);
  FSpaceChars = stored.SpaceChars;
  FIncludeChars = stored.IncludeChars;
  FLoaded = true;
}

void TTextIndexParams::Write(TTextParamsPageStore& pages) {
  if (!FChanged) return;
  const auto areas = LayOutParams(FStopWords, FSpaceChars, FIncludeChars, pages.GetUsableSize());
  WalkWithRestarts([&] { TParamsWriter(pages).Write(areas); });
  FChanged = false;
}

void TTextIndexParams::Set(TLocaleId locale, const TLocaleStringList* stopWords, const TCharSet& spaceChars,
                           const TCharSet& includeChars) {
  Clear(locale);
  if (stopWords != nullptr) {
    for (int i = 0; i < stopWords->Count(); ++i) FStopWords.Add(stopWords->Strings(i).substr(0, MaxStopWordLength));
  }
  FSpaceChars = spaceChars;
  FIncludeChars = includeChars;
  FLoaded = true;
  FChanged = true;
}

void TTextIndexParams::Reset() {
  Clear(0);
  FLoaded = false;
  FChanged = false;
}

bool TTextIndexParams::IsStopWord(const std::string& word) const {
  int index = 0;
  return FStopWords.Find(word, index);
}

void TTextIndexParams::SplitWords(const TEngineHooks& hooks, const std::string& tableName,
                                  const std::string& fieldName, const TTextSplitOptions& options,
                                  std::string_view text, TTextIndexWords& words) const {
  if (!FLoaded) throw std::logic_error("text-index parameters used before they were loaded");
  words.Clear();
  words.SetLocale(FStopWords.GetLocale());
  std::optional<std::string> filtered;
  if (options.FilterText) {
    filtered = hooks.DoTextIndexFilter(tableName, fieldName, text.data(), text.size());
    if (filtered) text = *filtered;
  }
  hooks.SplitTextIndexWords(tableName, fieldName, options.IncludeWildcards, true, FIncludeChars, FSpaceChars, words,
                            text.size(), text.data());
}

}  // namespace tarn
