#pragma once
// One character-set conversion through iconv.

#include <string>

// Converts input through an open iconv handle (iconv_t passed as void*).
// The handle (void*)-1 of a failed iconv_open converts nothing and returns
// input. Invalid input is dropped when the handle was opened with "//IGNORE";
// otherwise conversion stops there. Either way the result holds exactly the
// bytes converted before any error.
std::string IconvConvert(void* converter, const std::string& input);
