#pragma once

#include <QByteArray>
#include <QJsonObject>

#include <optional>

namespace Messenger {

// Reads a JSON document whose root is an object into Qt's JSON types, with
// the results of QJsonDocument::fromJson: a repeated key keeps its last
// value, a UTF-8 byte-order mark is skipped, invalid UTF-8 and more than 1024
// levels of nesting are refused. Qt's own parser leaks memory on some
// repeated keys, and received documents repeat whatever they like.
// Differences: whole numbers beyond 2^53 hold the nearest double (as Qt's own
// values do once copied into another container), and the malformed forms Qt
// tolerates (unknown escapes, raw control characters, a lone surrogate
// escape, ".5") are refused.
std::optional<QJsonObject> readJsonObject(const QByteArray& json);

}  // namespace Messenger
