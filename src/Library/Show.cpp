#include "Library/Show.h"

Show::Show() = default;

Show::~Show() = default;
