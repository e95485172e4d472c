#pragma once

#include "messenger/datadeserializer.h"
#include "messenger/dataserializer.h"
#include "messenger/error.h"
#include "messenger/httpheader.h"
#include "messenger/metadataitem.h"
#include "messenger/servicemessageid.h"

#include <QByteArrayList>
#include <QList>

// The record forms of the small value types, each an object under its name.
namespace Messenger {

// {"category", "code", "string"}; the details never travel. A missing or
// unreadable "string" leaves the message as it was.
bool writeErrorValue(DataSerializer& serializer, const char* name, const Error& error);
bool readErrorValue(DataDeserializer& deserializer, const char* name, Error& error);

// {"t", "c"}
bool writeServiceMessageId(DataSerializer& serializer, const char* name, const ServiceMessageId& id);
bool readServiceMessageId(DataDeserializer& deserializer, const char* name, ServiceMessageId& id);

// {"key", "mimeType", "value"}
bool writeMetaDataItem(DataSerializer& serializer, const char* name, const MetaDataItem& item);
bool readMetaDataItem(DataDeserializer& deserializer, const char* name, MetaDataItem& item);

// {"name", "value"}
bool writeHttpHeader(DataSerializer& serializer, const char* name, const HttpHeader& header);
bool readHttpHeader(DataDeserializer& deserializer, const char* name, HttpHeader& header);

// Value lists: "count", then the items under "0" to count - 1.
bool writeByteArrayList(DataSerializer& serializer, const char* name, const QByteArrayList& list);
bool readByteArrayList(DataDeserializer& deserializer, const char* name, QByteArrayList& list);
bool writeMetaData(DataSerializer& serializer, const char* name, const QList<MetaDataItem>& list);
bool readMetaData(DataDeserializer& deserializer, const char* name, QList<MetaDataItem>& list);
bool writeHttpHeaders(DataSerializer& serializer, const char* name, const QList<HttpHeader>& list);
bool readHttpHeaders(DataDeserializer& deserializer, const char* name, QList<HttpHeader>& list);

}  // namespace Messenger
