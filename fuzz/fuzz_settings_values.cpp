// The values of the settings store as the unencrypted database holds them:
// the input is a value's stream form, read as the store reads a row.
#include "support/fuzzapplication.h"

#include "core/storages/settings.h"

#include <QByteArray>
#include <QVariant>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startFuzzApplication(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QVariant value = zorvek::settings::Settings::decodeValue(bytes.toHex());
    // What is read is used as the store's callers use it.
    (void)value.toString();
    (void)value.toInt();
    return 0;
}
