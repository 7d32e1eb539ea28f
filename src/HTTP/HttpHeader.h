#pragma once
// A name and value pair: one request argument or header.

#include <string>
#include <utility>

struct HttpHeader
{
  HttpHeader(std::string name, std::string value) : name(std::move(name)), value(std::move(value)) {}

  bool operator==(const HttpHeader& other) const { return name == other.name && value == other.value; }

  std::string name;
  std::string value;
};
