#pragma once

namespace CoreApi {

// Asked by running work before it delivers its result.
class CancellationToken
{
public:
    virtual ~CancellationToken() = default;
    virtual bool isCancelled() const = 0;
};

}  // namespace CoreApi
