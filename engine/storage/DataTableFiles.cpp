#include "engine/storage/DataTableFiles.h"

#include "engine/storage/DataDirectory.h"
#include "engine/storage/DataEngine.h"
#include "engine/storage/DataSession.h"

namespace tarn {

TStandardTableFiles::TStandardTableFiles(TDataTable& Table_)
    : Table(Table_), Data(Table_.Engine(), &Table_, this), Index(Table_.Engine(), &Table_), Blob(Table_.Engine(), &Table_) {}

TBufferedFile& TStandardTableFiles::File(TTableFileKind Kind) {
  switch (Kind) {
    case TTableFileKind::Data:
      return Data;
    case TTableFileKind::Index:
      return Index;
    case TTableFileKind::Blob:
      break;
  }
  return Blob;
}

void TStandardTableFiles::BeforeOpen(TTableFileKind Kind) {
  switch (Kind) {
    case TTableFileKind::Data:
      break;
    case TTableFileKind::Index:
      Index.SetPageSize(Data.GetIndexPageSize());
      Index.SetCipher(Data.GetCipher());
      break;
    case TTableFileKind::Blob:
      Blob.SetBlockSize(Data.GetBlobBlockSize());
      Blob.SetCipher(Data.GetCipher());
      break;
  }
}

bool TStandardTableFiles::HasBlobFields() { return Data.IsOpen && Data.GetBlobFieldCount() > 0; }

bool TStandardTableFiles::WriteDescriptors(TTableFileKind Kind) {
  switch (Kind) {
    case TTableFileKind::Data:
      return Data.WriteFieldDefs();
    case TTableFileKind::Index:
      return Index.WriteIndexDefs(false);
    case TTableFileKind::Blob:
      break;
  }
  return false;
}

void TStandardTableFiles::ReadDescriptors(TTableFileKind Kind) {
  if (Kind == TTableFileKind::Data) Data.ReadFieldDefs();
  if (Kind == TTableFileKind::Index) Index.ReadIndexDefs();
}

void TStandardTableFiles::VerifyHeader(TTableFileKind Kind) {
  switch (Kind) {
    case TTableFileKind::Data:
      Data.VerifyHeader();
      break;
    case TTableFileKind::Index:
      Index.VerifyHeader(Data);
      break;
    case TTableFileKind::Blob:
      Blob.VerifyHeader();
      break;
  }
}

void TStandardTableFiles::WriteEmptyIndexFile() {
  Index.ClearIndexDefs();
  Index.SetIndexDef(PrimaryIndexNumber, MakeRecordIDPrimaryIndex());
  Index.SetIndexDef(TextIndexNumber, MakeTextIndexDescriptor());
  Index.WriteHeader(true);
  Index.WriteIndexDefs(true);
}

TTableCipher& TStandardTableFiles::OpenEncryption(const std::array<std::uint8_t, 16>& CheckValue) {
  Table.OpenEncryption(CheckValue);
  return *this;
}

void TStandardTableFiles::EncryptBuffer(void* Buffer, std::size_t Length) {
  Table.GetPasswordObject().EncryptBuffer(Buffer, Length);
}

void TStandardTableFiles::DecryptBuffer(void* Buffer, std::size_t Length) {
  Table.GetPasswordObject().DecryptBuffer(Buffer, Length);
}

std::unique_ptr<TTableFileSet> MakeStandardTableFiles(TDataTable& Table) {
  return std::make_unique<TStandardTableFiles>(Table);
}

TTableFileWriter MakeTableWriter(const TTableDefinition& Definition) {
  return [Definition](TDataTable& Table, TTableFileKind Kind) {
    auto& files = static_cast<TStandardTableFiles&>(Table.FileSet());
    switch (Kind) {
      case TTableFileKind::Data: {
        std::array<std::uint8_t, PasswordCheckSize> check{};
        if (Definition.Encrypted) {
          Table.Session().AddPassword(Definition.Password);
          check = Table.SetupEncryption(Definition.Password);
          files.Data.SetCipher(&files);
        }
        files.Data.SetTableProperties(Definition.LocaleID, Definition.UserMajorVersion, Definition.LastAutoIncValue,
                                      Definition.BlobBlockSize, Definition.IndexPageSize,
                                      Definition.Description.substr(0, MaxTableDescriptionLength), check,
                                      Definition.Encrypted, Definition.UserMinorVersion);
        files.Data.SetFieldDefs(Definition.Fields);
        files.Data.WriteHeader(true);
        files.Data.WriteFieldDefs();
        break;
      }
      case TTableFileKind::Index:
        if (Definition.Indexes.empty()) {
          files.Index.SetIndexDef(PrimaryIndexNumber, MakeRecordIDPrimaryIndex());
        } else {
          files.Index.AddPrimaryIndex(Definition.Indexes.front(), files.Data);
        }
        for (std::size_t i = 1; i < Definition.Indexes.size(); ++i) {
          files.Index.AddSecondaryIndex(Definition.Indexes[i], files.Data);
        }
        files.Index.SetIndexDef(TextIndexNumber,
                                Definition.HasTextIndex ? Definition.TextIndex : MakeTextIndexDescriptor());
        files.Index.WriteHeader(true);
        files.Index.WriteIndexDefs(true);
        break;
      case TTableFileKind::Blob:
        files.Blob.WriteHeader(true);
        break;
    }
  };
}

}  // namespace tarn
