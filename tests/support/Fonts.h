/*
 * Gives tests the paths of the built font files; folder and name are joined with nothing between,
 * so CANTILUNE_RESOURCE_DIR has to end in a slash.
 */
#pragma once

#include "core/String.h"

#include <string>

// The program's font files as the build made them.
inline std::string FontPath(const char* fileName)
{
    return std::string(CANTILUNE_RESOURCE_DIR) + fileName;
}

inline ClsString FontFile(const char* fileName)
{
    return ClsString(FontPath(fileName).c_str());
}

constexpr const char* kSansRegular = "nimbus_sans_l_regular.ttf";
constexpr const char* kSansBold = "nimbus_sans_l_bold.ttf";
constexpr const char* kIconsFat = "faticons_normal.ttf";
constexpr const char* kIconsMaterial = "material_icons.ttf";
