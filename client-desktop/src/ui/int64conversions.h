#pragma once

// Registers the meta type "Int64" and its conversions: the QML string
// converter (a property literal), Int64 to QString, int to Int64 and QString
// to Int64. Texts are read as decimal 64-bit numbers; one that is not a
// number gives 0.
void registerInt64Conversions();
