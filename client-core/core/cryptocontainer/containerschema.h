#pragma once

#include <QStringList>

// The tables of the container's file system as a new container gets them,
// and the steps that bring an older container up to date. The texts are the
// stored format: existing containers were made with exactly these.
namespace CoreApi::ContainerSchema {

constexpr int kCurrentVersion = 4;
extern const char* const kVersionKey;

extern const char* const kCreateVersionsTable;
extern const char* const kCreateThumbnails;
extern const char* const kCreateINodes;
extern const char* const kCreateXAttr;
extern const char* const kCreateFileChains;
extern const char* const kCreateFiles;
extern const char* const kCreateDirs;

// Index statements of a new container, in creation order.
QStringList newContainerIndexes();

// The statements of migration step `version` (1 to 4), in order.
QStringList migrationStep(int version);

}  // namespace CoreApi::ContainerSchema
