#pragma once

#include <QHostAddress>

class FrontBodyReader;

// Qt's stream form of a host address: a protocol byte, then four bytes
// (IPv4) or sixteen bytes and a scope text (IPv6), or nothing (any, none).
// Another protocol byte fails the reader.
QHostAddress readFrontCallHostAddress(FrontBodyReader& body);
