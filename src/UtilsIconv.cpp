#include "UtilsIconv.h"

#include <iconv.h>

std::string IconvConvert(void* converter, const std::string& input)
{
  if (converter == reinterpret_cast<void*>(-1))
    return input;
  iconv_t cd = static_cast<iconv_t>(converter);
  // Six output bytes per input byte covers every encoding's longest form.
  std::string result(input.size() * 6, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  char* out = result.data();
  std::size_t outLeft = result.size();
  iconv(cd, nullptr, nullptr, nullptr, nullptr); // reset shift state from any earlier use
  // On an error (an incomplete sequence at the end, an illegal one without
  // "//IGNORE") the bytes converted so far are kept rather than handing back
  // a buffer padded with NULs.
  iconv(cd, &in, &inLeft, &out, &outLeft);
  result.resize(result.size() - outLeft);
  return result;
}
