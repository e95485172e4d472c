#pragma once

#include "core/network/frontbodyreader.h"

#include <QByteArrayList>
#include <QMap>
#include <QString>

// Qt's stream forms of two containers, read field by field: a 32-bit count,
// then the items (byte arrays; key and value texts). A count the remaining
// bytes cannot hold fails the reader, as does any item that does not fit;
// the result then holds what was read so far.
QByteArrayList readFrontByteArrayList(FrontBodyReader& body);
QMap<QString, QString> readFrontStringMap(FrontBodyReader& body);
