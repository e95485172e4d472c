#pragma once

#include <QMetaType>
#include <QtGlobal>

// The push-token kind byte of the token registration request.
enum EPushTokenType : quint8 {
    PushTokenDefault = 0,
    PushTokenHuawei = 4,
};

Q_DECLARE_METATYPE(EPushTokenType)
