/*
 * Turns the core's device record into the desktop's own value type, translating the system code on
 * the way.
 */
#include "services/device.h"

#include "core/controllers/uifacing/deviceinfodata.h"

Device::Device(qint64 id, QString ip, Os os, QString name, QDateTime registered)
    : id(id)
    , ip(std::move(ip))
    , os(os)
    , name(std::move(name))
    , registered(std::move(registered))
{
}

Device Device::fromCore(const CoreApi::DeviceInfoData& data)
{
    return Device(data.id, data.ip, osFromCoreCode(data.os), data.name, data.registered);
}

// A plain cast would mix systems up: code 3 is Android on both sides, but code 2 means Mac, which
// is 4 here. Codes 0 and 6 both give Linux, so the mapping cannot be reversed.
Device::Os Device::osFromCoreCode(int code)
{
    // The core counts its systems in an order of its own.
    switch (code) {
    case 0:
    case 6:
        return Linux;
    case 1:
        return Windows;
    case 2:
        return Mac;
    case 3:
        return Android;
    case 4:
    case 5:
        return Ios;
    default:
        return Unknown;
    }
}

// Compares every field, so a changed address alone makes two records with one id differ.
bool Device::operator==(const Device& other) const
{
    return id == other.id && ip == other.ip && os == other.os && name == other.name && registered == other.registered;
}
