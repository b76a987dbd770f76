// Links through which a dataset follows a master dataset.
//
// TDetailDataLink names the detail dataset it serves. TMasterDataLink holds
// the master's fields that the detail follows (a ';'-separated list) and
// tells its detail:
//   OnMasterChange when it becomes active with fields, when the master's
//     record changes as a whole (scroll, refill, edit) or one of the listed
//     fields changes, but never in the master's set-key state;
//   OnMasterDisable when the master goes inactive.
// Before the master moves it posts (or cancels) the detail's pending edit.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "dataset/DataLink.h"

namespace dataset {

class TDetailDataLink : public TDataLink {
 public:
  virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
 public:
  using TMasterEvent = std::function<void()>;

  explicit TMasterDataLink(TDataSet* detail) : FDetail(detail) {}

  TDataSet* GetDetailDataSet() const override { return FDetail; }
  const std::string& GetFieldNames() const { return FFieldNames; }
  void SetFieldNames(const std::string& names);
  // The master's fields of the list; empty while inactive.
  const std::vector<TField*>& GetFields() const { return FFields; }

  void SetOnMasterChange(TMasterEvent handler) { FOnMasterChange = std::move(handler); }
  void SetOnMasterDisable(TMasterEvent handler) { FOnMasterDisable = std::move(handler); }

 protected:
  void ActiveChanged() override;
  void CheckBrowseMode() override;
  void LayoutChanged() override { ActiveChanged(); }
  void RecordChanged(TField* field) override;

 private:
  TDataSet* FDetail;
  std::string FFieldNames;
  std::vector<TField*> FFields;
  TMasterEvent FOnMasterChange;
  TMasterEvent FOnMasterDisable;
};

}  // namespace dataset
