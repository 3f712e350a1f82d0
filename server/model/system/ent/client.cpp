#include "model/system/ent/client.h"
