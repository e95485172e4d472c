// Writing and reading a page of 1000 chat messages through each back end,
// against a hand-written RapidJSON writer and document reader of the same
// data measured in the same run. Prints each back end's time over the raw
// RapidJSON time of the same direction.
#include "messenger/datadeserializer.h"
#include "messenger/dataserializer.h"
#include "messenger/getchatmessagesbyoffsetresponsedata_v1.h"
#include "messenger/recordserialization.h"
#include "ratioreporter.h"

#include <benchmark/benchmark.h>

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>
#include <map>
#include <string>

using namespace Messenger;

namespace {

// Compares the project's serializers with direct RapidJSON code on one fixed page of messages.
// page builds the data once; BM_WritePage and BM_ReadPage take the back end as their range
// argument, while the two reference benchmarks write and read the same structure by hand. Read
// benchmarks prepare their input through writtenPage before timing starts. After the run,
// printBackEndRatios finds the results by benchmark name, so renaming a benchmark means changing
// the names it builds.
constexpr int kMessages = 1000;

const GetChatMessagesByOffsetResponseData_v1& page()
{
    // The lambda runs on the first call only, and later calls return the same object. A write
    // benchmark that reaches page() first inside its loop pays for the building once, in its first
    // pass.
    static const GetChatMessagesByOffsetResponseData_v1 response = [] {
        GetChatMessagesByOffsetResponseData_v1 r;
        SerializedChatMessageList messages;
        for (int i = 0; i < kMessages; ++i) {
            SerializedChatMessageData m;
            m.messageId = 1000000 + i;
            m.senderMessageId = 5000000 + i;
            // Seven senders take turns, so message 8 comes from "sender-1".
            m.senderId = QByteArray("sender-") + QByteArray::number(i % 7);
            m.created = 1700000000000 + i;
            // The quotes, the newline and the \x01 byte make a JSON writer escape, and \xC3\xA9 is
            // a two-byte UTF-8 character, so the text is not a plain copy for it.
            m.message = QByteArray("Message text \"quoted\"\n with some bytes \x01\xC3\xA9 number ") + QByteArray::number(i);
            m.encrypted = i % 2 == 0;
            // Messages 0, 10, 20 and so on carry one file each, 100 of the 1000; the others leave
            // fileList unset, which is not the same as an empty list.
            if (i % 10 == 0) {
                FileData file;
                file.fileId = QByteArray("file-") + QByteArray::number(i);
                file.url = "https://files.example/download";
                file.size = 123456;
                file.metaData = {{"name", "image/png", "picture.png"}};
                m.fileList = FileList{file};
            }
            m.changed = m.created + 1;
            messages.append(m);
        }
        r.serializedMessages = messages;
        r.haveMore = 1;
        return r;
    }();
    return response;
}

QByteArray writtenPage(int type)
{
    // Same steps as the timed loop of BM_WritePage, but the bytes are kept as input for the read
    // benchmarks.
    auto serializer = DataSerializer::create(type);
    serializer->reset();
    writeSerializedData(*serializer, nullptr, page());
    return serializer->toByteArray();
}

const char* typeName(int type)
{
    switch (type) {
    case DataSerializer::BinaryStream: return "binary";
    case DataSerializer::JsonStream: return "json-stream";
    default: return "json-document";
    }
}

void BM_WritePage(benchmark::State& state)
{
    const int type = int(state.range(0));
    for (auto _ : state) {
        // Creating the serializer is timed on purpose of comparison: the reference also makes its
        // buffer and writer anew in each pass.
        auto serializer = DataSerializer::create(type);
        serializer->reset();
        benchmark::DoNotOptimize(writeSerializedData(*serializer, nullptr, page()));
        benchmark::DoNotOptimize(serializer->size());
    }
    state.SetLabel(typeName(type));
}
// Both ends are included, so this registers BM_WritePage/0, /1 and /2; the part before the number
// is what printBackEndRatios searches for.
BENCHMARK(BM_WritePage)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_ReadPage(benchmark::State& state)
{
    const int type = int(state.range(0));
    const QByteArray bytes = writtenPage(type);
    for (auto _ : state) {
        auto deserializer = DataDeserializer::create(type);
        // A new record in each pass keeps fields read earlier from hiding a field that was not
        // read this time.
        GetChatMessagesByOffsetResponseData_v1 record;
        // The record is read only if setData accepted the bytes; a failure of either step marks
        // the benchmark as failed.
        const bool ok = deserializer->setData(bytes.constData(), bytes.size())
            && readSerializedData(*deserializer, nullptr, record);
        if (!ok)
            state.SkipWithError("page does not read back");
        benchmark::DoNotOptimize(record.serializedMessages);
    }
    state.SetLabel(typeName(type));
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ReadPage)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// The reference: the same JSON text written by hand with RapidJSON's writer.
using RawWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void rawBytes(RawWriter& w, const char* key, const QByteArray& bytes)
{
    w.Key(key);
    // The explicit length writes the whole array, even if it holds a zero byte.
    w.String(bytes.constData(), rapidjson::SizeType(bytes.size()));
}

void rawFile(RawWriter& w, const FileData& file)
{
    w.StartObject();
    w.Key("__data_version__");
    w.Uint(1);
    rawBytes(w, "fileId", file.fileId);
    rawBytes(w, "url", file.url);
    w.Key("size");
    w.Int64(file.size);
    w.Key("metaData");
    w.StartObject();
    // A list is written as an object with its count and then one member per entry, named by
    // position: a single entry gives "count": 1 and "0": {...}. The reference reader depends on
    // this form.
    w.Key("count");
    w.Uint(unsigned(file.metaData.size()));
    for (int i = 0; i < file.metaData.size(); ++i) {
        // The temporary string may go at the end of the statement, because the writer puts the key
        // into the buffer at once.
        w.Key(std::to_string(i).c_str());
        w.StartObject();
        rawBytes(w, "key", file.metaData.at(i).key);
        rawBytes(w, "mimeType", file.metaData.at(i).mimeType);
        rawBytes(w, "value", file.metaData.at(i).value);
        w.EndObject();
    }
    w.EndObject();
    w.EndObject();
}

void rawMessage(RawWriter& w, const SerializedChatMessageData& m)
{
    w.StartObject();
    w.Key("__data_version__");
    w.Uint(2);
    w.Key("messageId");
    w.Int64(m.messageId);
    w.Key("senderMessageId");
    w.Int64(m.senderMessageId);
    rawBytes(w, "senderId", m.senderId);
    w.Key("created");
    w.Int64(m.created);
    rawBytes(w, "message", m.message);
    w.Key("encrypted");
    w.Bool(m.encrypted);
    w.Key("fileList");
    // An unset list becomes null, which the reader tests for before it looks for a count.
    if (!m.fileList) {
        w.Null();
    } else {
        w.StartObject();
        w.Key("count");
        w.Uint(unsigned(m.fileList->size()));
        for (int i = 0; i < m.fileList->size(); ++i) {
            w.Key(std::to_string(i).c_str());
            rawFile(w, m.fileList->at(i));
        }
        w.EndObject();
    }
    w.Key("changed");
    w.Int64(m.changed);
    w.EndObject();
}

void BM_ReferenceRawRapidJsonWrite(benchmark::State& state)
{
    const GetChatMessagesByOffsetResponseData_v1& r = page();
    for (auto _ : state) {
        // Starts at 256 bytes in each pass, so the growth of the buffer to the full page is part
        // of the time.
        rapidjson::StringBuffer buffer(nullptr, 256);
        RawWriter w(buffer);
        w.StartObject();
        w.Key("__data_version__");
        w.Uint(1);
        w.Key("result");
        w.StartObject();
        // The result is written with constants, not taken from r; 0, 0 and an empty string stand
        // in its three members.
        w.Key("category");
        w.Uint(0);
        w.Key("code");
        w.Int(0);
        w.Key("string");
        w.String("");
        w.EndObject();
        w.Key("serializedMessages");
        w.StartObject();
        w.Key("count");
        w.Uint(unsigned(r.serializedMessages->size()));
        for (int i = 0; i < r.serializedMessages->size(); ++i) {
            w.Key(std::to_string(i).c_str());
            rawMessage(w, r.serializedMessages->at(i));
        }
        w.EndObject();
        w.Key("haveMore");
        w.Uint(r.haveMore);
        w.EndObject();
        benchmark::DoNotOptimize(buffer.GetSize());
    }
    state.SetLabel("json");
}
BENCHMARK(BM_ReferenceRawRapidJsonWrite)->Unit(benchmark::kMicrosecond);

// The reference reader: parse the document and copy every field out.
QByteArray rawString(const rapidjson::Value& object, const char* key)
{
    // The member must exist and be a string: RapidJSON asserts on a missing name and does not
    // return an error.
    const rapidjson::Value& v = object[key];
    return QByteArray(v.GetString(), int(v.GetStringLength()));
}

void BM_ReferenceRawRapidJsonRead(benchmark::State& state)
{
    // The input comes from the JsonDocument back end, not from the raw writer above, so a changed
    // member name in that back end must be changed here too.
    const QByteArray bytes = writtenPage(DataSerializer::JsonDocument);
    for (auto _ : state) {
        rapidjson::Document doc;
        // Parse leaves its input untouched, so the same bytes serve every pass.
        doc.Parse(bytes.constData(), size_t(bytes.size()));
        GetChatMessagesByOffsetResponseData_v1 record;
        const rapidjson::Value& result = doc["result"];
        record.result = Error(result["category"].GetInt(), result["code"].GetInt(), rawString(result, "string"));
        const rapidjson::Value& list = doc["serializedMessages"];
        const int count = list["count"].GetInt();
        SerializedChatMessageList messages;
        for (int i = 0; i < count; ++i) {
            // RapidJSON searches an object's members from the first one on, so finding "999"
            // passes the entries stored before it. This cost grows with the square of the page
            // size and is part of the reference time.
            const rapidjson::Value& item = list[std::to_string(i).c_str()];
            SerializedChatMessageData m;
            m.messageId = item["messageId"].GetInt64();
            m.senderMessageId = item["senderMessageId"].GetInt64();
            m.senderId = rawString(item, "senderId");
            m.created = item["created"].GetInt64();
            m.message = rawString(item, "message");
            m.encrypted = item["encrypted"].GetBool();
            const rapidjson::Value& files = item["fileList"];
            // A null leaves m.fileList unset, so the record read back keeps the difference between
            // no list and an empty one.
            if (!files.IsNull()) {
                FileList fileList;
                const int fileCount = files["count"].GetInt();
                for (int f = 0; f < fileCount; ++f) {
                    const rapidjson::Value& fileValue = files[std::to_string(f).c_str()];
                    FileData file;
                    file.fileId = rawString(fileValue, "fileId");
                    file.url = rawString(fileValue, "url");
                    file.size = fileValue["size"].GetInt64();
                    const rapidjson::Value& meta = fileValue["metaData"];
                    const int metaCount = meta["count"].GetInt();
                    for (int k = 0; k < metaCount; ++k) {
                        const rapidjson::Value& entry = meta[std::to_string(k).c_str()];
                        file.metaData.append(
                            {rawString(entry, "key"), rawString(entry, "mimeType"), rawString(entry, "value")});
                    }
                    fileList.append(file);
                }
                m.fileList = fileList;
            }
            m.changed = item["changed"].GetInt64();
            messages.append(m);
        }
        record.serializedMessages = messages;
        record.haveMore = doc["haveMore"].GetUint();
        benchmark::DoNotOptimize(record.serializedMessages);
    }
    state.SetLabel("json");
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_ReferenceRawRapidJsonRead)->Unit(benchmark::kMicrosecond);

// Prints every back end's time over the raw RapidJSON time, per direction.
// Each back end's page time against the raw RapidJSON reference of the same
// direction, labelled with the back end.
void printBackEndRatios(const RatioReporter& reporter)
{
    const auto& times = reporter.times();
    for (const char* direction : {"Write", "Read"}) {
        const auto reference = times.find(std::string("BM_ReferenceRawRapidJson") + direction);
        // A filter on the command line can leave the reference out; its direction is then skipped,
        // which also avoids dividing by zero.
        if (reference == times.end() || reference->second <= 0)
            continue;
        const std::string prefix = std::string("BM_") + direction + "Page/";
        for (const auto& entry : times) {
            // rfind with position 0 can match only at the start, so this is a prefix test:
            // "BM_WritePage/1" passes for "BM_WritePage/", and the reference does not. A back end
            // at 3 ms against a reference at 1.5 ms prints 2.00.
            if (entry.first.rfind(prefix, 0) == 0)
                std::printf("ratio %-5s %-13s / raw RapidJSON = %.2f\n", direction,
                            reporter.label(entry.first).c_str(), entry.second / reference->second);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the run, since the reporter has no times before it.
    printBackEndRatios(reporter);
    return 0;
}
