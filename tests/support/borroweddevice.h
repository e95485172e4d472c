#pragma once

#include <QIODevice>

#include <memory>

// A share of a device that the test itself keeps alive for as long as the
// transfer that reads it.
inline std::shared_ptr<QIODevice> borrowedDevice(QIODevice& device)
{
    return std::shared_ptr<QIODevice>(&device, [](QIODevice*) {});
}
