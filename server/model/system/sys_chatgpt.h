#pragma once
// See records.h.
#include "model/system/records.h"
