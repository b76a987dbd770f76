/*
 * Reads and writes BLOB values through streams obtained from the dataset, a new one for each
 * access. The modified flag decides whether null is judged by the stream's size or by the base
 * field.
 */
#include "dataset/BlobField.h"

#include <cctype>

#include "dataset/DataSet.h"
#include "dataset/DatabaseError.h"

namespace dataset {

TBlobField::TBlobField(TComponent* owner, TFieldType dataType) : TField(owner, dataType, 0) {}

std::unique_ptr<TStream> TBlobField::OpenStream(TBlobStreamMode mode) const {
  // The error call must not return, since the next statement uses the dataset.
  if (GetDataSet() == nullptr) DatabaseErrorFmt(dsmsg::FieldNoDataSet, {GetDisplayName()});
  return GetDataSet()->CreateBlobStream(const_cast<TBlobField*>(this), mode);
}

bool TBlobField::GetIsNull() const {
  if (FModified) return GetBlobSize() == 0;
  return TField::GetIsNull();
}

std::int64_t TBlobField::GetBlobSize() const { return OpenStream(TBlobStreamMode::Read)->GetSize(); }

std::string TBlobField::GetAsString() const { return OpenStream(TBlobStreamMode::Read)->ReadAll(); }

void TBlobField::SetAsString(const std::string& value) { OpenStream(TBlobStreamMode::Write)->WriteText(value); }

// Opening for writing and dropping the stream with nothing written is what empties the value.
void TBlobField::Clear() { OpenStream(TBlobStreamMode::Write); }

void TBlobField::FreeBuffers() {
  // An unmodified field returns before the dataset is touched, so it may be called on a field that
  // has none.
  if (!FModified) return;
  GetDataSet()->CloseBlob(this);
  FModified = false;
}

TVariant TBlobField::GetAsVariant() const {
  const std::string bytes = GetAsString();
  return TVariant::FromBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

void TBlobField::SetAsVariant(const TVariant& value) {
  const std::vector<std::uint8_t> bytes = value.AsBytes();
  SetAsString(std::string(bytes.begin(), bytes.end()));
}

std::string TBlobField::FormatText(bool displayText) const {
  const bool memo = GetDataType() == TFieldType::Memo || GetDataType() == TFieldType::FmtMemo;
  if (memo && !displayText) return GetAsString();
  const char* name = memo ? "Memo" : GetDataType() == TFieldType::Graphic ? "Graphic" : "Blob";
  std::string text = std::string("(") + name + ")";
  // Capitals show that there is a value: "(MEMO)" for a filled memo, "(Memo)" for an empty one.
  if (!GetIsNull())
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

TMemoField::TMemoField(TComponent* owner, TFieldType dataType) : TBlobField(owner, dataType) {}

TGraphicField::TGraphicField(TComponent* owner) : TBlobField(owner, TFieldType::Graphic) {}

}  // namespace dataset
