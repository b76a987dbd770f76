// The data source: the meeting point of one dataset and the links that show
// or follow it (controls, detail datasets). It passes the dataset's data
// events to its links while it is enabled, mirrors the dataset's state
// (inactive when disabled or without a dataset), and raises its own events:
// OnDataChange (with the field for a field change, none for a record,
// dataset, scroll or layout change), OnStateChange, OnUpdateData.
#pragma once

#include <functional>
#include <vector>

#include "dataset/Component.h"
#include "dataset/DataSetTypes.h"

namespace dataset {

class TDataLink;
class TDataSet;
class TDataSource;
class TField;

using TDataChangeEvent = std::function<void(TDataSource& source, TField* field)>;
using TDataSourceNotifyEvent = std::function<void(TDataSource& source)>;

class TDataSource : public TComponent {
 public:
  explicit TDataSource(TComponent* owner = nullptr);
  ~TDataSource() override;

  TDataSet* GetDataSet() const { return FDataSet; }
  // Refuses a dataset that follows this source ("Circular data links are
  // not allowed").
  void SetDataSet(TDataSet* dataSet);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool enabled);
  // Whether a link's Edit may put the dataset into edit mode.
  bool GetAutoEdit() const { return FAutoEdit; }
  void SetAutoEdit(bool autoEdit) { FAutoEdit = autoEdit; }
  TDataSetState GetState() const { return FState; }
  // Edit of the dataset, when AutoEdit and browsing.
  void Edit();
  // True when DataSet follows this source as a detail (directly or further
  // down a chain of masters).
  bool IsLinkedTo(const TDataSet* dataSet) const;

  void SetOnDataChange(TDataChangeEvent handler) { FOnDataChange = std::move(handler); }
  void SetOnStateChange(TDataSourceNotifyEvent handler) { FOnStateChange = std::move(handler); }
  void SetOnUpdateData(TDataSourceNotifyEvent handler) { FOnUpdateData = std::move(handler); }

 protected:
  void Notification(TComponent* component, TOperation operation) override;

 private:
  friend class TDataLink;
  friend class TDataSet;

  void DataEvent(TDataEvent event, const TDataEventInfo& info);
  void DataSetDestroyed();
  void UpdateState();
  void SetState(TDataSetState state);
  void NotifyLinks(TDataEvent event, const TDataEventInfo& info);
  void AddDataLink(TDataLink* link);
  void RemoveDataLink(TDataLink* link);

  TDataSet* FDataSet = nullptr;
  bool FEnabled = true;
  bool FAutoEdit = true;
  TDataSetState FState = TDataSetState::Inactive;
  std::vector<TDataLink*> FDataLinks;
  TDataChangeEvent FOnDataChange;
  TDataSourceNotifyEvent FOnStateChange;
  TDataSourceNotifyEvent FOnUpdateData;
};

}  // namespace dataset
