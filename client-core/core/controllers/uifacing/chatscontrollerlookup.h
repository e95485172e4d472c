#pragma once

#include "core/controllers/uifacing/apiresult.h"

namespace CoreApi {

// A model look-up answering 0 with its value becomes an Ok result with that
// value; any other answer an InvalidId result with the value left empty.
template <typename Result, typename Value, typename Lookup>
Result chatsControllerLookUp(Lookup&& lookup)
{
    Result answer;
    answer.code = APIResult::InvalidId;
    Value value{};
    if (lookup(value) == 0) {
        answer.code = APIResult::Ok;
        answer.value = value;
    }
    return answer;
}

}  // namespace CoreApi
