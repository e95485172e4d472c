#pragma once

#include <QMetaType>

namespace CoreApi {

enum class SearchContactResult : int {
    Exist = 0,
    Found = 1,
    NotFound = 2,
    Pending = 3,
    UnknownError = 4,
};

// 0 applied; 1 a request is already outstanding; 2 no such contact or no
// matching card; 3 no credential to ask for; 4 failure.
enum class UpdateContactResult : int {
    Applied = 0,
    AlreadyRequested = 1,
    NotFound = 2,
    NoCredential = 3,
    Failed = 4,
};

enum class PublishContactResult : int {
    Ok = 0,
    Pending = 1,
    UnknownError = 2,
    NetworkError = 3,
};

// The contacts model emits NameOrCompany and Photo; the controller all seven.
enum class ContactChangedField : int {
    NameOrCompany = 0,
    Photo = 1,
    Registered = 2,
    Authorized = 3,
    Favorites = 4,
    Invited = 5,
    Blocked = 6,
};

// Any other value leaves the order of a sorted list unspecified.
enum class SortingOrder : int {
    Ascending = 0,
    Descending = 1,
};

}  // namespace CoreApi

Q_DECLARE_METATYPE(CoreApi::SearchContactResult)
Q_DECLARE_METATYPE(CoreApi::UpdateContactResult)
Q_DECLARE_METATYPE(CoreApi::PublishContactResult)
Q_DECLARE_METATYPE(CoreApi::ContactChangedField)
Q_DECLARE_METATYPE(CoreApi::SortingOrder)
