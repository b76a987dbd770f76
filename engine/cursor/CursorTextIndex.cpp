// TDataCursor: the full-text index (index 31) kept in step with record
// writes, rebuilt and checked per stored record, and the text functions
// TEXTSEARCH and TEXTOCCURS over a single value.
//
// The keys go through TTextIndexKeys, which takes back what one operation
// changed unless the operation completes; the record writes hold one for
// the whole write, so that a later failing step takes the words back too.
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/LittleEndian.h"
#include "engine/base/WideText.h"
#include "engine/cursor/DataCursor.h"
#include "engine/cursor/TextIndexKeys.h"
#include "engine/cursor/TextParamsFileStore.h"
#include "engine/storage/BlobBuffer.h"
#include "engine/storage/BlobChain.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataTable.h"
#include "engine/storage/DataTableFiles.h"
#include "engine/storage/RecordImage.h"

namespace tarn {

namespace {

// A text-indexed field that fails this test is read as a string field by the callers below, so
// both the type and the subtype must match before a value is looked for in the BLOB buffers or
// chains.
bool IsMemoField(const TFieldDescriptor& field) { return field.DataType == dt::Blob && field.SubType == st::Memo; }

// The view shares the vector's bytes without copying them, so the vector must outlive it and must
// not be resized while it is in use. A zero byte does not end it, as the length comes from size().
std::string_view BytesText(const std::vector<std::uint8_t>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The record must be a whole image reaching four bytes past RecordIDOffset; the length is not
// tested here.
std::int32_t RecordIDOf(std::span<const std::uint8_t> record) { return ReadI32LE(record.data() + RecordIDOffset); }

// A search word ending in '*': the text before it.
bool IsPrefixWord(const std::string& word) { return !word.empty() && word.back() == '*'; }

// The counts of every value word that begins with prefix (every word for
// an empty prefix); found tells whether there was one. A value's stop words
// are left out: the text index holds no key for them, so a search through
// the index could never find them either.
std::int64_t CountPrefixed(const TTextIndexWords& value, const TTextIndexParams& params, const std::string& prefix,
                           bool& found) {
  found = false;
  std::int64_t total = 0;
  const auto add = [&](int index) {
    if (params.IsStopWord(value.Word(index))) return;
    found = true;
    // Each matching word adds its occurrences, not one. With "car" twice and "card" once in the
    // value, the prefix "car" gives 3.
    total += value.Occurrences(index);
  };
  // A lone "*" in a search arrives here as an empty prefix, and the whole list is walked without
  // asking FindPrefix.
  if (prefix.empty()) {
    for (int i = 0; i < value.Count(); ++i) add(i);
    return total;
  }
  const auto length = static_cast<std::uint16_t>(prefix.size());
  int index = 0;
  // The count is tested first, so that FindPrefix is not started past the last word. It takes
  // index as the starting place and leaves the match there; stepping past that match afterwards is
  // what lets the loop end.
  while (index < value.Count() && value.Words().FindPrefix(prefix, index, length)) {
    add(index);
    ++index;
  }
  return total;
}

}  // namespace

// ---- Parameters and splitting -------------------------------------------------------------

bool TDataCursor::HasTextIndex() { return Table().GetIndexDef(TextIndexNumber).KeyFields[0] != 0; }

// The result holds pointers to the table's own field definitions, in key order. They are not owned
// here and must not be kept once the definitions are loaded anew.
std::vector<const TFieldDescriptor*> TDataCursor::TextIndexFields() {
  std::vector<const TFieldDescriptor*> fields;
  const TIndexDescriptor& index = Table().GetIndexDef(TextIndexNumber);
  for (std::int16_t number : index.KeyFields) {
    // The key field list has a fixed length, and a zero entry ends it early.
    if (number == 0) break;
    const TFieldDescriptor* field = Table().GetFieldDefByNumber(number);
    // Raising here keeps a null pointer out of the list, which the callers dereference without a
    // test.
    if (field == nullptr) Raise(err::HeaderCorrupt);
    fields.push_back(field);
  }
  return fields;
}

bool TDataCursor::IsTextIndexField(std::int16_t fieldNumber) {
  const TIndexDescriptor& index = Table().GetIndexDef(TextIndexNumber);
  for (std::int16_t number : index.KeyFields) {
    // The end of the list is tested before the match, so asking for field number 0 gives false
    // rather than matching an unused entry.
    if (number == 0) return false;
    if (number == fieldNumber) return true;
  }
  return false;
}

// Reads the parameters on first use and hands out the cursor's own copy afterwards. The table
// repair relies on this: it resets FTextParams and calls here to force a fresh read, and takes an
// engine error as a sign of damaged parameters. The reference is to a member, so a later load
// changes what it shows.
const TTextIndexParams& TDataCursor::GetTextIndexParams() {
  if (!FTextParams.IsLoaded()) {
    TReadBracket bracket(*this);
    LoadTextIndexParams();
  }
  return FTextParams;
}

// Unlike GetTextIndexParams, this calls Load without asking whether parameters are held already,
// and it takes no read bracket itself. The word routines below use it before touching keys, so
// that their splitting and stop words follow what the index file holds.
const TTextIndexParams& TDataCursor::LoadTextIndexParams() {
  TTextParamsFileStore store(Table().Standard().Index, this);
  FTextParams.Load(store, FLocale);
  return FTextParams;
}

void TDataCursor::SplitTextIndexWords(const std::string& fieldName, bool allowWildcards, std::string_view text,
                                      TTextIndexWords& words) {
  GetTextIndexParams().SplitWords(FDirectory.Engine, FTableName, fieldName,
                                  {.IncludeWildcards = allowWildcards, .FilterText = false}, text, words);
}

// ---- Per value -------------------------------------------------------------------------------

TTextIndexKeys TDataCursor::NewTextIndexKeys() { return TTextIndexKeys(Table().Standard().Index, this, FLocale); }

// Splits the text and puts in one key per word that is not a stop word. If "the red fox" splits at
// its spaces and "the" is a stop word, field 3 of the record with RecordID 17 in slot 5 gets the
// keys (3, "red", 17) and (3, "fox", 17), both pointing at record 5. The caller owns keys and
// decides when to keep them.
void TDataCursor::AddWords(TTextIndexKeys& keys, std::int16_t field, const std::string& fieldName,
                           std::int32_t recordNumber, std::int32_t recordID, std::string_view text) {
  const TTextIndexParams& params = LoadTextIndexParams();
  TTextIndexWords words;
  params.SplitWords(FDirectory.Engine, FTableName, fieldName, {}, text, words);
  TKeyBuffer key;
  for (int i = 0; i < words.Count(); ++i) {
    if (params.IsStopWord(words.Word(i))) continue;
    keys.BuildKey(field, words.Word(i), recordID, key.data());
    keys.Insert(key.data(), recordNumber);
  }
}

// The keys are built again from the text, so it must be the text that was indexed, not the one
// replacing it. No record number is needed, because field, word and RecordID make up the key.
void TDataCursor::DeleteWords(TTextIndexKeys& keys, std::int16_t field, const std::string& fieldName,
                              std::int32_t recordID, std::string_view text) {
  const TTextIndexParams& params = LoadTextIndexParams();
  TTextIndexWords words;
  params.SplitWords(FDirectory.Engine, FTableName, fieldName, {}, text, words);
  // Stop words too: the parameters may have changed since the words went in.
  TKeyBuffer key;
  for (int i = 0; i < words.Count(); ++i) {
    keys.BuildKey(field, words.Word(i), recordID, key.data());
    // A stop word may well have no key, so a missing one must not count as an error here.
    keys.DeleteIfPresent(key.data());
  }
}

// Checks in one direction: each word of the text that is not a stop word must have its key for
// this record, and the first one missing ends the check. Keys left over from words no longer in
// the text go unnoticed. A text without words passes.
bool TDataCursor::CheckWords(TTextIndexKeys& keys, std::int16_t field, const std::string& fieldName,
                             std::int32_t recordNumber, std::int32_t recordID, std::string_view text) {
  const TTextIndexParams& params = LoadTextIndexParams();
  TTextIndexWords words;
  params.SplitWords(FDirectory.Engine, FTableName, fieldName, {}, text, words);
  TKeyBuffer key;
  for (int i = 0; i < words.Count(); ++i) {
    if (params.IsStopWord(words.Word(i))) continue;
    keys.BuildKey(field, words.Word(i), recordID, key.data());
    if (!keys.Contains(key.data(), recordNumber)) return false;
  }
  return true;
}

// Changes just the keys that differ between the two texts. Going from "red fox" to "red dog" under
// one RecordID deletes the key of "fox", inserts that of "dog" and leaves "red" alone. If the
// RecordID goes from 17 to 18 as well, "red" and "fox" are deleted under 17, and "red" and "dog"
// are inserted under 18. The result tells whether a key was deleted or inserted.
bool TDataCursor::UpdateWords(TTextIndexKeys& keys, std::int16_t field, const std::string& fieldName,
                              std::int32_t recordNumber, std::int32_t oldRecordID, std::int32_t newRecordID,
                              std::string_view oldText, std::string_view newText) {
  const TTextIndexParams& params = LoadTextIndexParams();
  TTextIndexWords oldWords;
  TTextIndexWords newWords;
  params.SplitWords(FDirectory.Engine, FTableName, fieldName, {}, newText, newWords);
  params.SplitWords(FDirectory.Engine, FTableName, fieldName, {}, oldText, oldWords);
  // Words in both texts keep their keys when the key stays the same.
  const auto kept = [&](const TTextIndexWords& other, const std::string& word) {
    std::size_t index = 0;
    // The RecordID is part of the key, so once it changes no old key can stay, even for a word
    // found in both texts.
    return oldRecordID == newRecordID && other.Find(word, index);
  };
  bool changed = false;
  TKeyBuffer key;
  for (int i = 0; i < oldWords.Count(); ++i) {
    const std::string& word = oldWords.Word(i);
    if (kept(newWords, word) || params.IsStopWord(word)) continue;
    keys.BuildKey(field, word, oldRecordID, key.data());
    // The delete stands left of the || so that it still runs when changed is already true; swapped
    // round, the first deleted key would be the last.
    changed = keys.DeleteIfPresent(key.data()) || changed;
  }
  for (int i = 0; i < newWords.Count(); ++i) {
    const std::string& word = newWords.Word(i);
    if (kept(oldWords, word) || params.IsStopWord(word)) continue;
    keys.BuildKey(field, word, newRecordID, key.data());
    keys.Insert(key.data(), recordNumber);
    changed = true;
  }
  return changed;
}

void TDataCursor::AddWords(std::int16_t field, const std::string& fieldName, std::int32_t recordNumber,
                           std::int32_t recordID, std::string_view text) {
  TTextIndexKeys keys = NewTextIndexKeys();
  AddWords(keys, field, fieldName, recordNumber, recordID, text);
  // An error thrown above leaves before this call, and the keys put in so far are then taken back
  // when keys goes out of scope. The other overloads that make their own TTextIndexKeys work the
  // same way.
  keys.Keep();
}

bool TDataCursor::UpdateWords(std::int16_t field, const std::string& fieldName, std::int32_t recordNumber,
                              std::int32_t oldRecordID, std::int32_t newRecordID, std::string_view oldText,
                              std::string_view newText) {
  TTextIndexKeys keys = NewTextIndexKeys();
  // The result is held in a variable because Keep must still run before it is returned.
  const bool changed = UpdateWords(keys, field, fieldName, recordNumber, oldRecordID, newRecordID, oldText, newText);
  keys.Keep();
  return changed;
}

void TDataCursor::DeleteWords(std::int16_t field, const std::string& fieldName, std::int32_t recordID,
                              std::string_view text) {
  TTextIndexKeys keys = NewTextIndexKeys();
  DeleteWords(keys, field, fieldName, recordID, text);
  keys.Keep();
}

bool TDataCursor::CheckWords(std::int16_t field, const std::string& fieldName, std::int32_t recordNumber,
                             std::int32_t recordID, std::string_view text) {
  TTextIndexKeys keys = NewTextIndexKeys();
  // No Keep is needed: looking keys up changes nothing that would have to be taken back.
  return CheckWords(keys, field, fieldName, recordNumber, recordID, text);
}

// ---- Per record ------------------------------------------------------------------------------

namespace {

// The text of a string field of record; nullopt when the field is null.
// The value ends at its first zero byte or its stored size.
// The text of a string field of record, in the table's code page (a wide
// string's units are encoded into it); none when the field is null.
std::optional<std::string> StringFieldText(const TFieldDescriptor& field, std::span<const std::uint8_t> record,
                                           TLocaleId locale, const TErrorArgs& where) {
  // One flag byte comes before the value. A field at offset 40 with a physical size of 20 has its
  // flag at 40 and its value in 41 to 60, so the record must hold at least 61 bytes. A damaged
  // field definition is stopped here before anything is read.
  if (std::size_t{field.Offset} + 1 + field.PhysicalSize > record.size()) {
    RaiseError(err::DataBuffersCorrupt, where);
  }
  // A null field gives no text at all, while a field holding an empty string gives an empty one;
  // the callers skip the first and split the second.
  if (record[field.Offset] == 0) return std::nullopt;
  const std::uint8_t* value = record.data() + field.Offset + 1;
  if (field.SubType == st::WideString) {
    // PhysicalSize counts bytes but WideTextLength is given a bound in units, hence the division.
    return EncodeLocaleText(locale, value, WideTextLength(value, field.PhysicalSize / WideUnitSize));
  }
  const auto* text = reinterpret_cast<const char*>(value);
  // A value that fills its field has no closing zero byte, so the search for one is bounded by the
  // field's size.
  return std::string(text, strnlen(text, field.PhysicalSize));
}

}  // namespace

// Gives the memo's open buffer or an empty list, so there is at most one entry. The pointer
// belongs to the cursor's open BLOBs and must be used before that buffer is closed.
std::vector<const TBlobBuffer*> TDataCursor::ChangedTextIndexBlobs(const TFieldDescriptor& field,
                                                                   std::span<const std::uint8_t> record) const {
  // A memo that was not written through an open buffer keeps its words.
  const TBlobBuffer* buffer = OpenBlobOfRecord(field.FieldNumber, record);
  if (buffer == nullptr || !buffer->Modified) return {};
  return {buffer};
}

// Works inside the caller's key set and does not keep it. Strings are read from the record image,
// but memo text comes from the open buffers, so these must still be open when this runs.
void TDataCursor::AddRecordWords(TTextIndexKeys& keys, std::span<const std::uint8_t> record,
                                 std::int32_t recordNumber) {
  if (!HasTextIndex()) return;
  const std::int32_t recordID = RecordIDOf(record);
  for (const TFieldDescriptor* field : TextIndexFields()) {
    if (IsMemoField(*field)) {
      AddMemoWords(keys, *field, recordNumber, recordID, ChangedTextIndexBlobs(*field, record));
    } else if (const auto text = StringFieldText(*field, record, FLocale, ErrorArgs())) {
      AddWords(keys, field->FieldNumber, field->FieldName, recordNumber, recordID, *text);
    }
  }
}

bool TDataCursor::UpdateRecordWords(TTextIndexKeys& keys, std::span<const std::uint8_t> newRecord,
                                    std::span<const std::uint8_t> oldRecord, std::int32_t recordNumber) {
  if (!HasTextIndex()) return false;
  const std::int32_t oldID = RecordIDOf(oldRecord);
  const std::int32_t newID = RecordIDOf(newRecord);
  bool changed = false;
  for (const TFieldDescriptor* field : TextIndexFields()) {
    if (IsMemoField(*field)) {
      // The call comes before the || so that each field is updated even after an earlier one
      // reported a change. A memo's old text comes from its buffer, not from oldRecord, which
      // supplies the old RecordID and the old strings.
      changed = UpdateMemoWords(keys, *field, recordNumber, oldID, newID, ChangedTextIndexBlobs(*field, newRecord)) ||
                changed;
      continue;
    }
    const auto oldText = StringFieldText(*field, oldRecord, FLocale, ErrorArgs());
    const auto newText = StringFieldText(*field, newRecord, FLocale, ErrorArgs());
    // With one side null, that side counts as empty text below: null to "red" inserts a key, and
    // "red" to null deletes it. With both null there is nothing to compare.
    if (!oldText && !newText) continue;
    changed = UpdateWords(keys, field->FieldNumber, field->FieldName, recordNumber, oldID, newID,
                          oldText.value_or(std::string()), newText.value_or(std::string())) ||
              changed;
  }
  return changed;
}

// The caller must have emptied the record's BLOBs through open buffers before this runs. A memo
// without a modified buffer yields nothing from ChangedTextIndexBlobs, and its words would stay in
// the index after the record is gone.
void TDataCursor::DeleteRecordWords(TTextIndexKeys& keys, std::span<const std::uint8_t> record) {
  if (!HasTextIndex()) return;
  const std::int32_t recordID = RecordIDOf(record);
  for (const TFieldDescriptor* field : TextIndexFields()) {
    if (IsMemoField(*field)) {
      // Emptying the record's BLOBs first keeps each loaded value as the
      // buffer's prior value.
      DeleteMemoWords(keys, *field, recordID, ChangedTextIndexBlobs(*field, record));
    } else if (const auto text = StringFieldText(*field, record, FLocale, ErrorArgs())) {
      DeleteWords(keys, field->FieldNumber, field->FieldName, recordID, *text);
    }
  }
}

void TDataCursor::AddRecordWords(std::span<const std::uint8_t> record, std::int32_t recordNumber) {
  TTextIndexKeys keys = NewTextIndexKeys();
  AddRecordWords(keys, record, recordNumber);
  keys.Keep();
}

bool TDataCursor::UpdateRecordWords(std::span<const std::uint8_t> newRecord, std::span<const std::uint8_t> oldRecord,
                                    std::int32_t recordNumber) {
  TTextIndexKeys keys = NewTextIndexKeys();
  const bool changed = UpdateRecordWords(keys, newRecord, oldRecord, recordNumber);
  keys.Keep();
  return changed;
}

void TDataCursor::DeleteRecordWords(std::span<const std::uint8_t> record) {
  TTextIndexKeys keys = NewTextIndexKeys();
  DeleteRecordWords(keys, record);
  keys.Keep();
}

// Used by the index rebuild after a record's ordinary keys are in. It reads memo text from the
// stored chains instead of the open buffers, since a rebuild indexes values that nobody has just
// written.
void TDataCursor::IndexRecordWords(std::span<const std::uint8_t> record, std::int32_t recordNumber) {
  if (!HasTextIndex()) return;
  TTextIndexKeys keys = NewTextIndexKeys();
  const std::int32_t recordID = RecordIDOf(record);
  for (const TFieldDescriptor* field : TextIndexFields()) {
    std::vector<std::uint8_t> memo;
    if (IsMemoField(*field)) {
      if (ReadStoredBlob(*field, record, memo)) {
        AddWords(keys, field->FieldNumber, field->FieldName, recordNumber, recordID, BytesText(memo));
      }
    } else if (const auto text = StringFieldText(*field, record, FLocale, ErrorArgs())) {
      AddWords(keys, field->FieldNumber, field->FieldName, recordNumber, recordID, *text);
    }
  }
  // One Keep covers all the fields, so an error in a later field also takes back the words of the
  // earlier ones.
  keys.Keep();
}

// The table check takes false, or an engine error, as a reason to call the indexes invalid. A
// table without a text index passes, and so does a null field, whose possible leftover keys are
// not looked for.
bool TDataCursor::CheckRecordWords(std::span<const std::uint8_t> record, std::int32_t recordNumber) {
  if (!HasTextIndex()) return true;
  TTextIndexKeys keys = NewTextIndexKeys();
  const std::int32_t recordID = RecordIDOf(record);
  for (const TFieldDescriptor* field : TextIndexFields()) {
    std::vector<std::uint8_t> memo;
    std::optional<std::string> text;
    if (IsMemoField(*field)) {
      // The bytes are copied into text so that memo and string values share the check below. A
      // memo for which ReadStoredBlob gives false leaves text empty and is skipped.
      if (ReadStoredBlob(*field, record, memo)) text = std::string(BytesText(memo));
    } else {
      text = StringFieldText(*field, record, FLocale, ErrorArgs());
    }
    if (text && !CheckWords(keys, field->FieldNumber, field->FieldName, recordNumber, recordID, *text)) return false;
  }
  return true;
}

// ---- Memo fields -----------------------------------------------------------------------------

void TDataCursor::AddMemoWords(TTextIndexKeys& keys, const TFieldDescriptor& field, std::int32_t recordNumber,
                               std::int32_t recordID, std::span<const TBlobBuffer* const> buffers) {
  for (const TBlobBuffer* blob : buffers) {
    // The record routines pass modified buffers already, but the memo overloads accept whatever
    // list a caller hands them, so the test is made again.
    if (!blob->Modified) continue;
    AddWords(keys, field.FieldNumber, field.FieldName, recordNumber, recordID, BytesText(blob->Data));
  }
}

bool TDataCursor::UpdateMemoWords(TTextIndexKeys& keys, const TFieldDescriptor& field, std::int32_t recordNumber,
                                  std::int32_t oldRecordID, std::int32_t newRecordID,
                                  std::span<const TBlobBuffer* const> buffers) {
  bool changed = false;
  for (const TBlobBuffer* blob : buffers) {
    if (!blob->Modified) continue;
    // SavedData is the value before the write and Data the one after. A memo emptied from "red
    // fox" thus compares "red fox" with no text, and both keys are deleted.
    changed = UpdateWords(keys, field.FieldNumber, field.FieldName, recordNumber, oldRecordID, newRecordID,
                          BytesText(blob->SavedData), BytesText(blob->Data)) ||
              changed;
  }
  return changed;
}

void TDataCursor::DeleteMemoWords(TTextIndexKeys& keys, const TFieldDescriptor& field, std::int32_t recordID,
                                  std::span<const TBlobBuffer* const> buffers) {
  for (const TBlobBuffer* blob : buffers) {
    if (!blob->Modified) continue;
    // The words to remove are those of the value before the change; by now Data may already be
    // empty.
    DeleteWords(keys, field.FieldNumber, field.FieldName, recordID, BytesText(blob->SavedData));
  }
}

void TDataCursor::AddMemoWords(const TFieldDescriptor& field, std::int32_t recordNumber, std::int32_t recordID,
                               std::span<const TBlobBuffer* const> buffers) {
  TTextIndexKeys keys = NewTextIndexKeys();
  AddMemoWords(keys, field, recordNumber, recordID, buffers);
  keys.Keep();
}

bool TDataCursor::UpdateMemoWords(const TFieldDescriptor& field, std::int32_t recordNumber, std::int32_t oldRecordID,
                                  std::int32_t newRecordID, std::span<const TBlobBuffer* const> buffers) {
  TTextIndexKeys keys = NewTextIndexKeys();
  const bool changed = UpdateMemoWords(keys, field, recordNumber, oldRecordID, newRecordID, buffers);
  keys.Keep();
  return changed;
}

void TDataCursor::DeleteMemoWords(const TFieldDescriptor& field, std::int32_t recordID,
                                  std::span<const TBlobBuffer* const> buffers) {
  TTextIndexKeys keys = NewTextIndexKeys();
  DeleteMemoWords(keys, field, recordID, buffers);
  keys.Keep();
}

// ---- TEXTSEARCH and TEXTOCCURS ---------------------------------------------------------------

bool TDataCursor::TextSearch(std::int16_t /*field*/, const std::string& fieldName, std::string_view value,
                             std::string_view search) {
  const TTextIndexParams& params = GetTextIndexParams();
  TTextIndexWords searchWords;
  TTextIndexWords valueWords;
  // The search text keeps its '*' so that prefix words can be told apart, while the value below is
  // split with the default options, as it is for the index.
  params.SplitWords(FDirectory.Engine, FTableName, fieldName, {.IncludeWildcards = true, .FilterText = false}, search,
                    searchWords);
  params.SplitWords(FDirectory.Engine, FTableName, fieldName, {}, value, valueWords);
  // Every search word must be found, in any order, and the first miss ends the search. A search
  // text that yields no words gives true.
  for (int i = 0; i < searchWords.Count(); ++i) {
    const std::string& word = searchWords.Word(i);
    bool found = false;
    if (IsPrefixWord(word)) {
      // Just found matters here, so the count is dropped. "car*" looks for "car", and a lone "*"
      // is met by any value word that is not a stop word.
      CountPrefixed(valueWords, params, word.substr(0, word.size() - 1), found);
    } else if (params.IsStopWord(word)) {
      // A stop word cannot make the search fail: with "the" as one, "the fox" needs just "fox".
      // The prefix test comes first, so "the*" is still searched as a prefix.
      continue;
    } else {
      std::size_t index = 0;
      found = valueWords.Find(word, index);
    }
    if (!found) return false;
  }
  return true;
}

// Adds up the occurrences of all search words; unlike in TextSearch, a missing word adds nothing
// and does not end the count. For the value "red car red card", the search "red car*" gives 2 for
// "red" and 2 for the prefix, 4 in all. Overlapping search words each count: "car car*" gives 1
// and 2, so 3.
std::int64_t TDataCursor::TextOccurs(std::int16_t /*field*/, const std::string& fieldName, std::string_view value,
                                     std::string_view search) {
  const TTextIndexParams& params = GetTextIndexParams();
  TTextIndexWords searchWords;
  TTextIndexWords valueWords;
  params.SplitWords(FDirectory.Engine, FTableName, fieldName, {.IncludeWildcards = true, .FilterText = false}, search,
                    searchWords);
  params.SplitWords(FDirectory.Engine, FTableName, fieldName, {}, value, valueWords);
  std::int64_t total = 0;
  for (int i = 0; i < searchWords.Count(); ++i) {
    const std::string& word = searchWords.Word(i);
    bool found = false;
    if (IsPrefixWord(word)) {
      // The found flag is needed for the call but not used, because a prefix without a match
      // already adds 0.
      total += CountPrefixed(valueWords, params, word.substr(0, word.size() - 1), found);
    } else if (!params.IsStopWord(word)) {
      std::size_t index = 0;
      if (valueWords.Find(word, index)) total += valueWords.Occurrences(static_cast<int>(index));
    }
  }
  return total;
}

}  // namespace tarn
