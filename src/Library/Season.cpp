/*
 * Defines Season's defaulted constructor and destructor, which add no steps.
 */
#include "Library/Season.h"

Season::Season() = default;

Season::~Season() = default;
