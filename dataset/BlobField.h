// BLOB fields: binary values (Blob, Graphic and the other binary types) and
// texts (Memo, FmtMemo). Their values are read and written through the
// dataset's BLOB stream; the record buffer holds only what the subclass
// needs to find the value. A stream that writes marks the field Modified;
// when the dataset drops its pending changes (post, cancel, delete) a
// modified field is closed (the dataset's CloseBlob) and unmarked.
#pragma once

#include <memory>

#include "dataset/Field.h"
#include "dataset/Stream.h"

namespace dataset {

class TBlobField : public TField {
 public:
  explicit TBlobField(TComponent* owner, TFieldType dataType = TFieldType::Blob);

  bool IsBlob() const override { return true; }
  bool GetModified() const { return FModified; }
  void SetModified(bool value) { FModified = value; }
  // Written but not yet posted: empty when the stream is; else the dataset says.
  bool GetIsNull() const override;
  std::int64_t GetBlobSize() const;

  std::string GetAsString() const override;
  void SetAsString(const std::string& value) override;
  // Empties the value.
  void Clear() override;
  void FreeBuffers() override;

 protected:
  std::unique_ptr<TStream> OpenStream(TBlobStreamMode mode) const;

  TVariant GetAsVariant() const override;
  void SetAsVariant(const TVariant& value) override;
  std::string FormatText(bool displayText) const override;

 private:
  bool FModified = false;
};

class TMemoField : public TBlobField {
 public:
  explicit TMemoField(TComponent* owner, TFieldType dataType = TFieldType::Memo);

 protected:
  TVariant GetAsVariant() const override { return TVariant(GetAsString()); }
};

class TGraphicField : public TBlobField {
 public:
  explicit TGraphicField(TComponent* owner);
};

}  // namespace dataset
