#include "Library/Artist.h"

Artist::Artist() = default;

Artist::~Artist() = default;
