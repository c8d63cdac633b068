// Kept for test files that include the entry state from its former place.
#pragma once

#include "support/e2e.h"
#include "support/entry_state.h"
