#include "Library/Show.h"
