#pragma once

#include <cstdint>

// Simple case partners of the characters the string converts (generated tables).
// Both answer 0 when the character has no partner to convert to.
uint32_t CaseTableLower(uint32_t codePoint);
uint32_t CaseTableUpper(uint32_t codePoint);
