// The handler sets hold no state; this unit only anchors the library that
// each admin area's handlers join through its fragment.
#include "api/v1/enter.h"
