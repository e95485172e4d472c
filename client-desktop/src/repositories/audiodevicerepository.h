#pragma once

#include "core/core/apigeneratedinterface.h"
#include "repositories/iaudiodevicerepository.h"

#include <memory>

// Records and plays voice messages through the core.
// Stand-in: only what the client uses; the full class is still to come.
class AudioDeviceRepository : public IAudioDeviceRepository
{
    Q_OBJECT

public:
    AudioDeviceRepository(std::shared_ptr<CoreApi::ApiGeneratedInterface> core, QObject* parent = nullptr);
    ~AudioDeviceRepository() override;


private:
    const std::weak_ptr<CoreApi::ApiGeneratedInterface> core_;
};
