#pragma once

#include "core/datamodels/recordlistdataviewmodel.h"

#include <memory>

namespace CoreApi {

// Receives a record-list view model on the UI interchange thread.
class GetRecordListDataViewModelListener
{
public:
    virtual ~GetRecordListDataViewModelListener() = default;
    virtual void onRecordListDataViewModel(const std::shared_ptr<RecordListDataViewModel>& viewModel) = 0;
};

}  // namespace CoreApi
