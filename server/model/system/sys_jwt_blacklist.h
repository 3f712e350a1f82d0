#pragma once
// See identity.h: the identity and access records are declared together.
#include "model/system/identity.h"
