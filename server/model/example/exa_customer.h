#pragma once
// See records.h.
#include "model/example/records.h"
