#pragma once

#include <cstdint>

// What this client tells the web service about itself: the build that registers the device and
// the installed version that the service's update notice is compared with.
constexpr int32_t kServiceBuildVersion = 335;
constexpr const char ApplicationVersion[] = "3.4.0 (335)";
// The device's name in the account's list of devices.
constexpr const char kServiceDeviceName[] = "Windows PC";
