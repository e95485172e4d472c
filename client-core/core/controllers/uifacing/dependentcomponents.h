#pragma once

// The check moved below the models, which use it too.
#include "core/components/dependentcomponents.h"
