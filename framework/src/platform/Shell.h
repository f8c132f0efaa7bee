#pragma once

class ClsString;

// Hands a web address or a file path to the user's default program (xdg-open). True when the
// opener was started; it is never waited for.
bool OpenUrl(const ClsString& url);

// Tests put a stand-in for xdg-open here; null restores it.
void SetOpenUrlProgram(const char* program);
