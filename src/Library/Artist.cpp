#include "Library/Artist.h"
