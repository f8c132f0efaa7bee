#pragma once

// Names of files and folders the program's own views use. The font files are found in the
// resource folder (FontFolder), the rest under the content folder (ContentFolder).

// The regular and bold text fonts and the icon font.
constexpr const char* FontRegular = "nimbus_sans_l_regular.ttf";
constexpr const char* FontBold = "nimbus_sans_l_bold.ttf";
constexpr const char* FontIcons = "faticons_normal.ttf";
// Background pictures and videos, downloaded or the user's own, in the content folder.
constexpr const char* VisualFolder = "visual/";
// The user's own backgrounds, inside VisualFolder.
constexpr const char* UserPicturesFolder = "User/";
