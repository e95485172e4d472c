#pragma once

namespace CoreApi {

// Returned by a request whose result comes later: disposing says the caller
// no longer wants it.
class Disposer
{
public:
    virtual ~Disposer() = default;
    virtual void dispose() = 0;
};

}  // namespace CoreApi
