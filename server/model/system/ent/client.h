#pragma once
// The entity store: the client, its transactions and the generated entities.
#include "model/system/ent/gen/client.h"
