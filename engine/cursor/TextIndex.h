// The parameters of a table's full-text index (index 31) and the splitting
// of text into its words.
//
// Three parameters decide what the full-text index holds: stop words, which
// are never indexed, space characters, which separate words, and include
// characters, which belong to words. They live in the index file on a chain
// of parameters pages (page type 4) that starts at index 31's parameters
// page in the index header. The data area of each page (page size - 13
// bytes) holds, 32-bit integers little-endian:
//
//   stop-word count N                       4
//   N times: word length L, then L bytes    4 + L   (L at most 255)
//   32, then the space-character set        4 + 32
//   32, then the include-character set      4 + 32
//
// No item is split between pages: a length or a value that does not fit in
// what is left of a page's data area starts at offset 0 of the next page of
// the chain (the page's next-page link). The rest of a data area is zero.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/base/EngineError.h"
#include "engine/base/LocaleStringList.h"
#include "engine/base/LocaleText.h"
#include "engine/storage/EngineHooks.h"
#include "engine/storage/IndexPage.h"

namespace tarn {

// The longest stop word the page format holds.
constexpr std::size_t MaxStopWordLength = 255;
// The stored length of either character set.
constexpr std::int32_t TextCharSetLength = 32;

// The pages of the parameters chain as the parameters see them: pinned one
// or two at a time from wherever they are kept (the index file's page
// cache, or plain memory in tests), taken new and given back. The cursor
// implements it over its index file.
class TTextParamsPageStore {
 public:
  virtual ~TTextParamsPageStore() = default;

  // The first parameters page (index 31's parameters page in the index
  // header); 0 when the table has none.
  virtual std::int32_t GetFirstPage() const = 0;
  virtual void SetFirstPage(std::int32_t number) = 0;
  // Bytes of a page's data area: the index page size less its 13-byte header.
  virtual std::uint32_t GetUsableSize() const = 0;
  // Pages in the file: numbers 1 .. GetPageCount name pages.
  virtual std::uint32_t GetPageCount() const = 0;

  // Pins page number (1 .. page count) as a page of index 31 into page.
  // False, with nothing pinned, when the table changed underneath and the
  // caller must start again. A page image that cannot be a page at all
  // raises 8965.
  virtual bool PinPage(std::int32_t number, TIndexPageData*& page) = 0;
  // Takes a page for index 31, from the free chain or at the end of the
  // file: pinned, emptied (type 0, no links) and marked changed. False,
  // with nothing taken, when the caller must start again.
  virtual bool NewPage(std::int32_t& number, TIndexPageData*& page) = 0;
  // Unpins; runs while an error passes, so it must not throw.
  virtual void ReleasePage(std::int32_t number) noexcept = 0;
  // Gives back pinned page number, which nothing points at any more; the
  // caller still releases it.
  virtual void FreePage(std::int32_t number) = 0;

  // Names the table and its database in errors.
  virtual TErrorArgs ErrorArgs() const = 0;
};

// Words of a text, each with how often it occurs, sorted under the table's
// locale with case ignored: "The" and "THE" are one word, kept as first met.
class TTextIndexWords final : public TIndexWordList {
 public:
  explicit TTextIndexWords(TLocaleId locale = 0);

  TLocaleId GetLocale() const { return FWords.GetLocale(); }
  void SetLocale(TLocaleId locale) { FWords.SetLocale(locale); }

  int Count() const { return FWords.Count(); }
  const std::string& Word(int index) const { return FWords.Strings(index); }
  std::uint32_t Occurrences(int index) const { return FCounts.at(static_cast<std::size_t>(index)); }
  // The sorted words, for the list's own searches (FindPrefix).
  const TLocaleStringList& Words() const { return FWords; }

  void Clear() override;
  bool Find(const std::string& word, std::size_t& index) const override;
  std::uint32_t GetValue(std::size_t index) const override { return FCounts.at(index); }
  void SetValue(std::size_t index, std::uint32_t value) override { FCounts.at(index) = value; }
  void Add(const std::string& word, std::uint32_t value) override;

 private:
  TLocaleStringList FWords;
  std::vector<std::uint32_t> FCounts;  // parallel to FWords
};

struct TTextSplitOptions {
  // '*' belongs to words (search texts); a trailing '*' stays on its word.
  bool IncludeWildcards = false;
  // The text goes through the engine's text filter hook first (stored
  // values; a search text is split as given).
  bool FilterText = true;
};

// A cursor's text-index parameters.
//
// Invariants: the stop words are sorted under the locale they were loaded
// or set with, case ignored, without duplicates, none longer than 255
// characters. Loaded is set by a successful read and by Set, and cleared
// by Reset (the cursor's close) and by a read that fails. Changed is set by Set and cleared by
// a read and by a successful write.
class TTextIndexParams {
 public:
  TTextIndexParams();

  bool IsLoaded() const { return FLoaded; }
  bool IsChanged() const { return FChanged; }

  // Reads the parameters unless they are loaded.
  void Load(TTextParamsPageStore& pages, TLocaleId locale);
  // Reads the parameters of the table, with the stop words sorted under
  // locale, and counts them loaded: from the chain of parameters pages, or
  // the engine's defaults when the table has none. A damaged chain raises
  // 8965 and leaves the parameters empty and not loaded; nothing outside a
  // page's data area is read, and a loop or a link outside the file is
  // damage.
  void Read(TTextParamsPageStore& pages, TLocaleId locale);
  // Writes the parameters when they were changed. The chain keeps its
  // pages as far as it reaches, takes new ones when the parameters need
  // more and gives back those it no longer needs. A page the old chain
  // names but that cannot be one of its pages (outside the file, met twice,
  // not a parameters page) is never written or given back: the chain goes
  // on with new pages, so the write also mends a damaged chain.
  void Write(TTextParamsPageStore& pages);

  // Replaces the three parameters (no stop words when null) and counts them
  // loaded and changed. Stop words are cut to 255 characters and sorted
  // under locale.
  void Set(TLocaleId locale, const TLocaleStringList* stopWords, const TCharSet& spaceChars,
           const TCharSet& includeChars);
  // Forgets the parameters and both marks: the cursor closed. The next use
  // loads them again.
  void Reset();

  const TLocaleStringList& GetStopWords() const { return FStopWords; }
  TCharSet GetSpaceChars() const { return FSpaceChars; }
  TCharSet GetIncludeChars() const { return FIncludeChars; }
  // Whether word is a stop word, case ignored under the stop words' locale.
  bool IsStopWord(const std::string& word) const;

  // Splits text into words with these parameters, counting each word's
  // occurrences, into words (cleared first, given the stop words' locale).
  // Stop words stay in the list (removing a value's words removes them
  // too); callers that index or search skip them with IsStopWord. Words
  // keep the case they have in the text. REQUIRES: the parameters are
  // loaded or set.
  void SplitWords(const TEngineHooks& hooks, const std::string& tableName, const std::string& fieldName,
                  const TTextSplitOptions& options, std::string_view text, TTextIndexWords& words) const;

 private:
  void Clear(TLocaleId locale);

  TLocaleStringList FStopWords;
  TCharSet FSpaceChars;
  TCharSet FIncludeChars;
  bool FLoaded = false;
  bool FChanged = false;
};

}  // namespace tarn
