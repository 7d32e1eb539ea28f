/*
 * Defines the defaulted constructor and destructor outside the class body.
 */
#include "Library/Album.h"

Album::Album() = default;

Album::~Album() = default;
