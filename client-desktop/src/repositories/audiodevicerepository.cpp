#include "repositories/audiodevicerepository.h"

AudioDeviceRepository::AudioDeviceRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent)
    : IAudioDeviceRepository(parent)
    , core_(core)
{
    setObjectName(QStringLiteral("AudioDeviceRepository"));
}

AudioDeviceRepository::~AudioDeviceRepository() = default;

