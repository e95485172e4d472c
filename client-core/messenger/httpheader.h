/*
 * Holds a header's two parts as raw bytes.
 */
#pragma once

#include <QByteArray>

namespace Messenger {

// One HTTP header pair.
struct HttpHeader
{
    QByteArray name;
    QByteArray value;

    // Compares bytes exactly, so "Host" and "host" differ.
    bool operator==(const HttpHeader& other) const { return name == other.name && value == other.value; }
    bool operator!=(const HttpHeader& other) const { return !(*this == other); }
};

}  // namespace Messenger
