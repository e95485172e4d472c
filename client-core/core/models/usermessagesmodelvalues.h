#pragma once

#include "core/datamodels/messagedeliverystatus.h"

// Values the messages model keeps in its records and storage, each named once
// for all of the model's files.
namespace CoreApi {

// A message's delivery status as the records hold it (an int).
inline constexpr int kDeliveryUploaded = int(MessageDeliveryStatus::Uploaded);
inline constexpr int kDeliveryDelivered = int(MessageDeliveryStatus::Delivered);
inline constexpr int kDeliveryRead = int(MessageDeliveryStatus::Read);
inline constexpr int kDeliveryUploading = int(MessageDeliveryStatus::Uploading);
inline constexpr int kDeliveryError = int(MessageDeliveryStatus::Error);

// The content state of an upload that failed: its Retry sends it again.
inline constexpr int kContentUploadable = 7;
// No content on this computer: nothing to send, nor to fetch.
inline constexpr int kContentNone = 4;

}  // namespace CoreApi
