#pragma once

#include "messenger/error.h"

namespace Messenger {

// An error whose kind fixes its category; it adds no fields and no behaviour.
template <int CategoryValue>
class CategoryError : public Error
{
public:
    CategoryError(int code, const QByteArray& message)
        : Error(CategoryValue, code, message)
    {
    }
};

}  // namespace Messenger
