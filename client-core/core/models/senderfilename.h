#pragma once

#include <QString>

namespace CoreApi {

// A file name that a sender chose, made safe to use as the last component of
// a container path: the part after the last "/" or "\", without control
// characters nor direction overrides, embeddings and isolates; "", "." and
// ".." become "file", a leading "." becomes "_", and
// the result is at most 255 UTF-8 bytes, keeping the suffix.
QString safeSenderFileName(const QString& name);

}  // namespace CoreApi
