/*
 * Runs IconvConvert on real iconv descriptors, covering an invalid one, a conversion that changes
 * the length and input that breaks part way.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

#include "UtilsIconv.h"

namespace
{
class IconvHandle
{
public:
  IconvHandle(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~IconvHandle()
  {
    // iconv_open reports failure as -1 cast to iconv_t, not as null, and that value must not reach
    // iconv_close.
    if (m_cd != reinterpret_cast<iconv_t>(-1))
      iconv_close(m_cd);
  }
  void* get() const { return m_cd; }

private:
  iconv_t m_cd;
};
} // namespace

TEST(IconvConvertTest, InvalidHandleReturnsInput)
{
  EXPECT_EQ("abc\xFF", IconvConvert(reinterpret_cast<void*>(-1), "abc\xFF"));
}

TEST(IconvConvertTest, ConvertsAndCutsToTheBytesWritten)
{
  IconvHandle latin1ToUtf8("UTF-8", "ISO-8859-1");
  // The single byte E9 becomes the two bytes C3 A9, so the output is longer than the input.
  EXPECT_EQ("caf\xC3\xA9", IconvConvert(latin1ToUtf8.get(), "caf\xE9"));
  EXPECT_EQ("", IconvConvert(latin1ToUtf8.get(), ""));
}

TEST(IconvConvertTest, ErrorsKeepOnlyTheConvertedPrefix)
{
  IconvHandle strict("ISO-8859-1", "UTF-8");
  // Truncated sequence at the end, then an illegal one in the middle.
  EXPECT_EQ("ab", IconvConvert(strict.get(), "ab\xC3"));
  // The literal is split because "\xFFb" would be read as one hex escape.
  EXPECT_EQ("a", IconvConvert(strict.get(), "a\xFF" "b"));
  IconvHandle ignoring("ISO-8859-1//IGNORE", "UTF-8");
  EXPECT_EQ("ab", IconvConvert(ignoring.get(), "a\xFF" "b"));
}
