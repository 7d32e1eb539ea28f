#pragma once
// Messages for people, kept in their untranslated form (the message id, which
// is also the key of the message catalogues) with the values that go into
// them, and produced only when a locale asks: one stored decision reason can
// so be shown to clients of different languages.
//
// Placeholders follow Boost.Locale's format syntax: "{1}" to "{5}" are the
// first to fifth bound argument; one without a bound argument gives nothing.
// Objects are immutable after construction, so str() may run on any number of
// threads at once, each with its own locale. Errors of Boost.Locale (a
// malformed option inside braces) reach the caller of str() as its exceptions.

#include <locale>
#include <memory>
#include <string>
#include <utility>

#include <boost/locale/format.hpp>
#include <boost/locale/message.hpp>

// A message without arguments: its text is translated and returned as it
// stands, braces included.
class DeferredTranslation
{
public:
  explicit DeferredTranslation(const std::string& format) : formatString(format) {}
  virtual ~DeferredTranslation() = default;

  // The message in the locale's language; the message id itself when the
  // locale has no catalogue entry for it (the classic locale never has one).
  virtual std::string str(const std::locale& locale) const;

  const std::string formatString;
};

typedef std::shared_ptr<DeferredTranslation> DeferredTranslationPtr;

template <typename A1>
class DeferredTranslation1 : public DeferredTranslation
{
public:
  DeferredTranslation1(const std::string& format, A1 arg1) : DeferredTranslation(format), m_arg1(std::move(arg1)) {}

  // Translates first and fills the placeholders afterwards, so a catalogue
  // may move them around; the arguments themselves are never translated.
  std::string str(const std::locale& locale) const override
  {
    if (formatString.empty())
      return std::string();
    boost::locale::format format(boost::locale::translate(formatString));
    addArguments(format);
    return format.str(locale);
  }

  // Binds every argument of the most derived class, the first one first.
  virtual void addArguments(boost::locale::format& format) const { format % m_arg1; }

private:
  const A1 m_arg1;
};

template <typename A1, typename A2>
class DeferredTranslation2 : public DeferredTranslation1<A1>
{
public:
  DeferredTranslation2(const std::string& format, A1 arg1, A2 arg2)
      : DeferredTranslation1<A1>(format, std::move(arg1)), m_arg2(std::move(arg2))
  {
  }
  void addArguments(boost::locale::format& format) const override
  {
    DeferredTranslation1<A1>::addArguments(format);
    format % m_arg2;
  }

private:
  const A2 m_arg2;
};

template <typename A1, typename A2, typename A3>
class DeferredTranslation3 : public DeferredTranslation2<A1, A2>
{
public:
  DeferredTranslation3(const std::string& format, A1 arg1, A2 arg2, A3 arg3)
      : DeferredTranslation2<A1, A2>(format, std::move(arg1), std::move(arg2)), m_arg3(std::move(arg3))
  {
  }
  void addArguments(boost::locale::format& format) const override
  {
    DeferredTranslation2<A1, A2>::addArguments(format);
    format % m_arg3;
  }

private:
  const A3 m_arg3;
};

template <typename A1, typename A2, typename A3, typename A4>
class DeferredTranslation4 : public DeferredTranslation3<A1, A2, A3>
{
public:
  DeferredTranslation4(const std::string& format, A1 arg1, A2 arg2, A3 arg3, A4 arg4)
      : DeferredTranslation3<A1, A2, A3>(format, std::move(arg1), std::move(arg2), std::move(arg3)),
        m_arg4(std::move(arg4))
  {
  }
  void addArguments(boost::locale::format& format) const override
  {
    DeferredTranslation3<A1, A2, A3>::addArguments(format);
    format % m_arg4;
  }

private:
  const A4 m_arg4;
};

template <typename A1, typename A2, typename A3, typename A4, typename A5>
class DeferredTranslation5 : public DeferredTranslation4<A1, A2, A3, A4>
{
public:
  DeferredTranslation5(const std::string& format, A1 arg1, A2 arg2, A3 arg3, A4 arg4, A5 arg5)
      : DeferredTranslation4<A1, A2, A3, A4>(format, std::move(arg1), std::move(arg2), std::move(arg3),
                                             std::move(arg4)),
        m_arg5(std::move(arg5))
  {
  }
  void addArguments(boost::locale::format& format) const override
  {
    DeferredTranslation4<A1, A2, A3, A4>::addArguments(format);
    format % m_arg5;
  }

private:
  const A5 m_arg5;
};

// The maker of deferred translations: one to five arguments, given in the
// order of their placeholders. The object shares one allocation with its
// pointer's count.
class Translator
{
public:
  template <typename A1>
  static DeferredTranslationPtr MakeDeferredTranslation(const std::string& format, A1 arg1)
  {
    return std::make_shared<DeferredTranslation1<A1>>(format, std::move(arg1));
  }
  template <typename A1, typename A2>
  static DeferredTranslationPtr MakeDeferredTranslation(const std::string& format, A1 arg1, A2 arg2)
  {
    return std::make_shared<DeferredTranslation2<A1, A2>>(format, std::move(arg1), std::move(arg2));
  }
  template <typename A1, typename A2, typename A3>
  static DeferredTranslationPtr MakeDeferredTranslation(const std::string& format, A1 arg1, A2 arg2, A3 arg3)
  {
    return std::make_shared<DeferredTranslation3<A1, A2, A3>>(format, std::move(arg1), std::move(arg2),
                                                              std::move(arg3));
  }
  template <typename A1, typename A2, typename A3, typename A4>
  static DeferredTranslationPtr MakeDeferredTranslation(const std::string& format, A1 arg1, A2 arg2, A3 arg3,
                                                        A4 arg4)
  {
    return std::make_shared<DeferredTranslation4<A1, A2, A3, A4>>(format, std::move(arg1), std::move(arg2),
                                                                  std::move(arg3), std::move(arg4));
  }
  template <typename A1, typename A2, typename A3, typename A4, typename A5>
  static DeferredTranslationPtr MakeDeferredTranslation(const std::string& format, A1 arg1, A2 arg2, A3 arg3,
                                                        A4 arg4, A5 arg5)
  {
    return std::make_shared<DeferredTranslation5<A1, A2, A3, A4, A5>>(
        format, std::move(arg1), std::move(arg2), std::move(arg3), std::move(arg4), std::move(arg5));
  }
};
