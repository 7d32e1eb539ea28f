#pragma once
// The Common module: free functions every subsystem calls. It is split by
// area into lean headers; include the one you need, or this umbrella.
#include "CommonContainers.h"
#include "CommonGlobals.h"
#include "CommonStrings.h"
#include "CommonFiles.h"
#include "CommonMachine.h"
#include "CommonNetwork.h"
#include "CommonSortTitles.h"
