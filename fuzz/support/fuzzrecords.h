#pragma once

#include <QByteArray>
#include <QList>

// The records servers send in the three record encodings, each with a reader
// of its own and a sample that the project's writer turns into a seed.
namespace fuzzrecords {

struct Sample
{
    int reader;
    QByteArray bytes;
};

// The message records (namespace Messenger).
int messageRecordCount();
void readMessageRecord(int reader, int type, const QByteArray& bytes);
QList<Sample> messageRecordSamples(int type);

// The message-service records of the service-message endpoints.
int serviceRecordCount();
void readServiceRecord(int reader, int type, const QByteArray& bytes);
QList<Sample> serviceRecordSamples(int type);

}  // namespace fuzzrecords
