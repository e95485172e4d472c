#pragma once

#include <QObject>

namespace CoreApi {

// The verdict of the input validators; the desktop's QML validator exposes
// the same values.
class InputValidator
{
    Q_GADGET
public:
    enum Result {
        Ok = 0,
        TooShort = 1,
        TooLong = 2,
        InvalidCharacters = 3,
    };
    Q_ENUM(Result)
};

} // namespace CoreApi
